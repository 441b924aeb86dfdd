// `qelpack screens`: the build relies on its exit status and on its messages naming the place.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/qelpack_run.h"
#include "support/temp_dir.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

TEST(ScreensCommand, CheckReportsEveryBrokenSourceAndFails) {
  TempDir dir;
  // A parts page without its labels, and a source that does not parse at all.
  WriteFile("07_parts.scr", "screen SCR_PARTS\npicture\n||\ncolours\n||\n");
  WriteFile("08_musician.scr",
            "screen SCR_MUSICIAN\nlegend m 05\npicture\n||\n|ab|\ncolours\n||\n|mq|\n");
  QelpackOutcome o = RunQelpack("screens check " + dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.output.find("07_parts.scr: SCR_PARTS, row 16, column 24: expected \"As those"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("07_parts.scr: SCR_PARTS, row 18, column 34: expected \" M\""),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("08_musician.scr: row 2, column 2: colour letter 'q'"), std::string::npos)
      << o.output;
}

TEST(ScreensCommand, CompileWritesTheTwelveRecordsOrNothing) {
  TempDir dir;
  std::string sources = std::string(QEL_SOURCE_DIR) + "/screens";
  QelpackOutcome good = RunQelpack("screens compile out.p " + sources);
  EXPECT_EQ(good.status, 0) << good.output;
  std::ifstream in("out.p", std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<long>(in.tellg()), 48024L);
  QelpackOutcome short_list = RunQelpack("screens compile less.p " + sources + "/00_menu.scr");
  EXPECT_EQ(short_list.status, 1);
  EXPECT_NE(short_list.output.find("takes 12 sources, got 1"), std::string::npos);
  EXPECT_FALSE(std::ifstream("less.p").good());
}

// The help texts go to the standard output with status 0; what qelpack does not know is named.
TEST(ScreensCommand, HelpAndUnknownSubcommands) {
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"--help", 0, "  qelpack screens export N OUT.bin|OUT.ans"},
      {"screens --help", 0, "usage: qelpack screens compile OUT SRC...|DIR"},
      {"frob", 2, "qelpack: unknown command 'frob'"},
      {"screens frob x", 2, "qelpack screens: unknown subcommand 'frob'"},
      {"screens", 2, "usage: qelpack screens compile"},
  };
  for (const Case& c : cases) {
    QelpackOutcome o = RunQelpack(c.args + (c.status == 0 ? " 2>/dev/null" : ""));
    EXPECT_EQ(o.status, c.status) << c.args;
    EXPECT_NE(o.output.find(c.says), std::string::npos) << c.args << ": " << o.output;
  }
}

// Without sources named, export reads the screens/ directory of the current one; elsewhere it
// says that there is none.
TEST(ScreensCommand, ExportOutsideTheSourcesSaysSo) {
  TempDir dir;
  QelpackOutcome o = RunQelpack("screens export 4 title.ans");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.output.find("no screens/ directory here"), std::string::npos) << o.output;
  EXPECT_FALSE(std::ifstream("title.ans").good());
}

}  // namespace
