// `qelpack screens import` and `export`: where the output goes, the exit statuses, and that
// exported art comes back through import as a source the build accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/screen.h"
#include "lib/screen_source.h"
#include "support/files.h"
#include "support/qelpack_run.h"
#include "support/temp_dir.h"

namespace {

const std::string kSources = QEL_SOURCE_DIR "/screens";

void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(AnsiCommand, ImportTakesTheScreenFromTheOptionOrTheFileName) {
  TempDir dir;
  WriteText("art.ans", " \x1b[1;35mqel\r\n\x1b[0;44m \x1b[0m\x1a");
  QelpackOutcome named = RunQelpack("screens import art.ans 04_title.scr");
  EXPECT_EQ(named.status, 0) << named.output;
  ScreenSource title = ReadScreenSource("04_title.scr");
  EXPECT_EQ(title.id, SCR_TITLE);
  EXPECT_EQ(title.rows, 2);
  EXPECT_EQ(title.cells[0][1].ch, 'q');
  EXPECT_EQ(title.cells[0][1].attr, 0x0D);
  EXPECT_EQ(title.cells[1][0].attr, 0x17);

  // To the standard output; the parts page's labels are missing, which the check reports.
  QelpackOutcome parts = RunQelpack("screens import --screen SCR_PARTS art.ans > parts.scr");
  EXPECT_EQ(parts.status, 1);
  EXPECT_TRUE(Contains(parts.output, "(stdout): SCR_PARTS, row 16, column 24: expected \"As those"))
      << parts.output;
  EXPECT_EQ(ReadScreenSource("parts.scr").id, SCR_PARTS);

  QelpackOutcome unnamed = RunQelpack("screens import art.ans");
  EXPECT_EQ(unnamed.status, 2);
  EXPECT_TRUE(Contains(unnamed.output, "name the screen: --screen SCR_NAME")) << unnamed.output;
  EXPECT_EQ(RunQelpack("screens import --screen SCR_NONE art.ans").status, 2);
}

TEST(AnsiCommand, ImportRefusalNamesThePlaceAndWritesNothing) {
  TempDir dir;
  WriteText("bad.ans", " ok\r\n \x1b[5;5r");
  QelpackOutcome o = RunQelpack("screens import bad.ans 05_general1.scr");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(Contains(o.output, "bad.ans: byte 6, row 2, column 2: the sequence ESC[5;5r"))
      << o.output;
  EXPECT_EQ(DirectoryNames(), (std::set<std::string>{"bad.ans"}));
  QelpackOutcome missing = RunQelpack("screens import none.ans 05_general1.scr");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.output, "none.ans: cannot open")) << missing.output;
}

// What the import changed or dropped is told on the standard error, one line each, whether the
// source is written or, under --strict, refused; bright backgrounds take the --ice choice.
TEST(AnsiCommand, ImportTellsWhatItChangedAndStrictRefusesIt) {
  TempDir dir;
  // Underline, a 24-bit colour hint, a bright background and a glyph below row 23.
  WriteText("art.ans", " \x1b[4;32mA\x1b[0;1;2;3t\x1b[0;104mB" + std::string(23, '\n') + "C\x1a");
  const std::string told[] = {
      "qelpack: art.ans: dropped what stood below row 23",
      "qelpack: art.ans: dropped the underline (ESC[4m)",
      "qelpack: art.ans: passed over 1 24-bit colour hint",
      "qelpack: art.ans: drew 1 cell of bright backgrounds on the dim colour\n",
  };
  QelpackOutcome o = RunQelpack("screens import --clip --ice dim art.ans 04_title.scr");
  EXPECT_EQ(o.status, 0) << o.output;
  for (const std::string& line : told) EXPECT_TRUE(Contains(o.output, line)) << o.output;
  size_t lines = std::count(o.output.begin(), o.output.end(), '\n');
  EXPECT_EQ(lines, 4u) << o.output;
  ScreenSource title = ReadScreenSource("04_title.scr");
  EXPECT_EQ(title.cells[0][1].attr, 0x02);
  EXPECT_EQ(title.cells[0][2].attr, 0x17);

  QelpackOutcome blink = RunQelpack("screens import --clip --ice blink art.ans 04_title.scr");
  EXPECT_EQ(blink.status, 0) << blink.output;
  EXPECT_TRUE(Contains(blink.output, "bright backgrounds on the dim colour, blinking"))
      << blink.output;
  EXPECT_EQ(ReadScreenSource("04_title.scr").cells[0][2].attr, 0x97);

  std::remove("04_title.scr");
  QelpackOutcome strict =
      RunQelpack("screens import --clip --ice dim --strict art.ans 04_title.scr");
  EXPECT_EQ(strict.status, 1);
  for (const std::string& line : told) EXPECT_TRUE(Contains(strict.output, line)) << strict.output;
  EXPECT_TRUE(Contains(strict.output, "art.ans: refused (--strict)")) << strict.output;
  EXPECT_EQ(DirectoryNames(), (std::set<std::string>{"art.ans"}));

  // Without a choice the bright background is kept: the source is one of bright backgrounds.
  QelpackOutcome plain = RunQelpack("screens import --clip art.ans 04_title.scr");
  EXPECT_EQ(plain.status, 0) << plain.output;
  EXPECT_FALSE(Contains(plain.output, "bright")) << plain.output;
  ScreenSource kept = ReadScreenSource("04_title.scr");
  EXPECT_TRUE(kept.bright_backgrounds);
  EXPECT_EQ(kept.cells[0][2].attr, 0x97);
  std::remove("04_title.scr");

  // A file the import takes as it stands passes --strict and tells nothing.
  WriteText("plain.ans", " \x1b[1;31mA\x1b[97mB\x1b[6mC\x1a");
  QelpackOutcome clean = RunQelpack("screens import --strict plain.ans 04_title.scr");
  EXPECT_EQ(clean.status, 0) << clean.output;
  EXPECT_EQ(clean.output, "");

  for (const char* choice : {"--ice", "--ice bright"}) {
    QelpackOutcome bad = RunQelpack(std::string("screens import ") + choice + " art.ans x.scr");
    EXPECT_EQ(bad.status, 2) << choice;
    EXPECT_TRUE(Contains(bad.output, "--ice takes dim")) << bad.output;
  }
}

// Address-space limits, where the sanitizers, which reserve address space of their own, are off.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define QEL_ADDRESS_SPACE_LIMITS 1
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#undef QEL_ADDRESS_SPACE_LIMITS
#endif
#endif
#endif

#if defined(QEL_ADDRESS_SPACE_LIMITS)

// The exit status of `qelpack screens import ARGS` in an address space of `megabytes`.
int ImportStatusWithin(int megabytes, const std::string& args) {
  std::string command = "ulimit -v " + std::to_string(megabytes << 10) + " && exec " +
                        QEL_BUILD_DIR + "/qelpack screens import " + args + " >/dev/null 2>&1";
  int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A list of parameters of any length takes no memory of its own: 20 MB of them, taken or
// refused, fit beside the file in 40 MB (they once took 149 MB).
TEST(AnsiCommand, LongParameterListsNeedNoMemoryOfTheirOwn) {
  constexpr int kMegabytes = 40;
  TempDir dir;
  std::string ones;
  for (int k = 0; k < 10'000'000; ++k) ones += "1;";
  const struct {
    const char* file;
    std::string bytes;
    int status;
  } cases[] = {
      {"colours.ans", " \x1b[" + ones + "32mA", 0},
      {"forward.ans", " \x1b[" + ones + "1C", 1},
      {"position.ans", " \x1b[" + ones + "1H", 1},
      {"hint.ans", " \x1b[" + ones + "1t", 1},
      {"left-out.ans", " \x1b[" + std::string(20'000'000, ';') + "mA", 0},
  };
  for (const auto& c : cases) {
    WriteText(c.file, c.bytes);
    EXPECT_EQ(ImportStatusWithin(kMegabytes, std::string("--screen SCR_TITLE ") + c.file), c.status)
        << c.file;
    EXPECT_EQ(ImportStatusWithin(kMegabytes,
                                 std::string("--screen SCR_TITLE ") + c.file + " 04_title.scr"),
              c.status)
        << c.file;
  }
  // The limit holds: a file twice the size does not fit.
  WriteText("twice.ans", cases[0].bytes + cases[0].bytes);
  EXPECT_NE(ImportStatusWithin(kMegabytes, "--screen SCR_TITLE twice.ans"), 0);
}

#endif

TEST(AnsiCommand, ExportedQuestionPageImportsAsASourceThatPassesTheCheck) {
  TempDir dir;
  QelpackOutcome bin = RunQelpack("screens export 5 g.bin " + kSources);
  EXPECT_EQ(bin.status, 0) << bin.output;
  EXPECT_EQ(ReadBytes("g.bin").size(), 4000u);
  QelpackOutcome ans = RunQelpack("screens export 5 g.ans " + kSources);
  EXPECT_EQ(ans.status, 0) << ans.output;
  QelpackOutcome back = RunQelpack("screens import g.ans 05_general1.scr");
  EXPECT_EQ(back.status, 0) << back.output;
  EXPECT_EQ(RunQelpack("screens check 05_general1.scr").status, 0);
}

// Each of the program's screens, exported and imported again over its source, gives the source
// back byte for byte: its comments, its legend's letters and its rows stay. A change to one cell
// of the art changes one row of each layer.
TEST(AnsiCommand, ExportAndImportGiveTheSourceBack) {
  TempDir dir;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kSources))
    if (entry.path().extension() == ".scr") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 12u);
  std::filesystem::create_directory("screens");
  for (const std::string& name : names)
    std::filesystem::copy_file(kSources + "/" + name, "screens/" + name);
  for (size_t id = 0; id < names.size(); ++id) {
    SCOPED_TRACE(names[id]);
    std::string ans = "screen" + std::to_string(id) + ".ans";
    QelpackOutcome out = RunQelpack("screens export " + std::to_string(id) + " " + ans);
    ASSERT_EQ(out.status, 0) << out.output;
    QelpackOutcome in = RunQelpack("screens import " + ans + " screens/" + names[id]);
    EXPECT_EQ(in.output, "");
    EXPECT_EQ(ReadString("screens/" + names[id]), ReadString(kSources + "/" + names[id]));
  }
  // The first glyph of the title's second row becomes an "o".
  std::string art = ReadString("screen4.ans");
  std::string before = ReadString("screens/04_title.scr");
  size_t row2 = art.find("\r\n") + 2;
  art[art.find_first_not_of(" \x1b[0;123456789m", row2)] = 'o';
  WriteText("changed.ans", art);
  ASSERT_EQ(RunQelpack("screens import changed.ans screens/04_title.scr").status, 0);
  std::string after = ReadString("screens/04_title.scr");
  ASSERT_EQ(std::count(after.begin(), after.end(), '\n'),
            std::count(before.begin(), before.end(), '\n'));
  int changed = 0;
  for (size_t a = 0, b = 0; a < after.size() && b < before.size();) {
    size_t a_end = after.find('\n', a), b_end = before.find('\n', b);
    changed += after.compare(a, a_end - a, before, b, b_end - b) != 0;
    a = a_end + 1, b = b_end + 1;
  }
  EXPECT_EQ(changed, 1);  // the glyph's colour stays, so only the picture row changes
  // A source written anew names the art it came from by its file name alone.
  std::filesystem::create_directory("new");
  ASSERT_EQ(RunQelpack("screens import " + std::filesystem::absolute("changed.ans").string() +
                       " new/04_title.scr")
                .status,
            0);
  EXPECT_EQ(ReadString("new/04_title.scr").substr(0, 29), "# Imported from changed.ans.\n");
}

TEST(AnsiCommand, ExportRefusesWhatItCannotWrite) {
  TempDir dir;
  const struct {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"12 x.bin " + kSources, 2, "'12' is not a screen number 0-11"},
      {"-1 x.bin " + kSources, 2, "'-1' is not a screen number"},
      {"5 x.png " + kSources, 2, "x.png: the output is a .bin or a .ans file"},
      {"5 no/such/x.bin " + kSources, 1, "no/such/x.bin: cannot create"},
      {"5 x.bin " + kSources + "/00_menu.scr", 1, "takes 12 sources, got 1"},
  };
  for (const auto& c : cases) {
    QelpackOutcome o = RunQelpack("screens export " + c.args);
    EXPECT_EQ(o.status, c.status) << c.args;
    EXPECT_TRUE(Contains(o.output, c.message)) << c.args << ": " << o.output;
  }
  EXPECT_EQ(DirectoryNames(), std::set<std::string>{});
}

}  // namespace
