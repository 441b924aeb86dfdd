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

}  // namespace
