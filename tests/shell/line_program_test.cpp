// The line mode as a whole on scripted lines, with the real screens: the same answers give the
// same application file, byte for byte, as the screen mode on scripted keys and as the files laid
// out by hand; and what a reader hears on the way.
#include "shell/line_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/screen.h"
#include "e2e/application_steps.h"
#include "e2e/door_application.h"
#include "shell/program.h"
#include "support/temp_dir.h"
#include "terminal/headless_lines.h"
#include "vga/cp437.h"

namespace {

// One application by its answers as stored (CP437 bytes), and the parts tagged.
struct Answers {
  std::vector<std::string> general;  // 12
  bool musician, artist, distro;
  std::vector<std::string> musician_answers, artist_answers, distro_answers;  // 5, 5, 8
};

// The answers typed as a line mode applicant types them: each answer a line of UTF-8, y at each
// page's question, the parts by number; from the title to leaving at the menu.
std::vector<std::string> LinesFor(const Answers& a) {
  std::vector<std::string> lines = {"", "3"};
  auto page = [&](const std::vector<std::string>& answers, size_t first, size_t count) {
    for (size_t k = first; k < first + count; ++k) {
      std::string utf8;
      for (unsigned char c : answers[k]) utf8 += Cp437Utf8(c);
      lines.push_back(utf8);
    }
    lines.push_back("y");
  };
  page(a.general, 0, 6);
  page(a.general, 6, 6);
  std::string parts;
  if (a.musician) parts += "1 ";
  if (a.artist) parts += "2 ";
  if (a.distro) parts += "3";
  lines.push_back(parts);
  if (a.musician) page(a.musician_answers, 0, 5);
  if (a.artist) page(a.artist_answers, 0, 5);
  if (a.distro) page(a.distro_answers, 0, 4), page(a.distro_answers, 4, 4);
  lines.push_back("q");
  return lines;
}

// The same answers as screen mode keys: each answer's codes and Enter, Left (K) and Enter for
// Yes, Space and Down through the parts; from the title to Esc at the menu.
std::vector<int> KeysFor(const Answers& a) {
  std::vector<int> keys = {13, 0, 80, 0, 80, 13};
  auto page = [&](const std::vector<std::string>& answers, size_t first, size_t count) {
    for (size_t k = first; k < first + count; ++k) {
      for (unsigned char c : answers[k]) keys.push_back(c);
      keys.push_back(13);
    }
    keys.insert(keys.end(), {75, 13});
  };
  page(a.general, 0, 6);
  page(a.general, 6, 6);
  for (bool tagged : {a.musician, a.artist, a.distro}) {
    if (tagged) keys.push_back(' ');
    keys.insert(keys.end(), {0, 80});
  }
  keys.push_back(13);
  if (a.musician) page(a.musician_answers, 0, 5);
  if (a.artist) page(a.artist_answers, 0, 5);
  if (a.distro) page(a.distro_answers, 0, 4), page(a.distro_answers, 4, 4);
  keys.push_back(27);
  return keys;
}

void CopyProgram() {
  std::filesystem::copy_file(std::string(QEL_BUILD_DIR) + "/qel.exe", "qel.exe");
}

// Runs the line program on `lines`; returns its exit and leaves `output` with what it said.
ProgramExit RunLines(const std::vector<std::string>& lines, std::string* output = nullptr) {
  HeadlessLines io;
  io.Lines(lines);
  ProgramExit end{-1, "returned"};
  try {
    RunLineProgram(io);
  } catch (const ProgramExit& e) {
    end = e;
  }
  if (output) *output = io.Output();
  return end;
}

ProgramExit RunScreens(const std::vector<int>& keys) {
  HeadlessConsole console;
  console.Keys(keys);
  try {
    RunProgram();
  } catch (const ProgramExit& e) {
    return e;
  }
  return ProgramExit{-1, "returned"};
}

std::string TakeFile(const std::string& name) {
  std::string bytes = e2e::ReadWholeFile(name);
  std::filesystem::remove(name);
  return bytes;
}

const std::string kAll47 = "Flat 9, 1234 Long Lane, Old Harbour, Westmarch.";

struct Case {
  const char* name;
  Answers answers;
  std::string file_name;
  std::string expected;  // the hand-made file
};

std::vector<Case> Cases() {
  const std::vector<std::string> no12(12), no5(5), no8(8);
  std::vector<std::string> door_general = no12;
  door_general[0] = "Ssh1";
  std::vector<std::string> door_artist_general = no12;
  door_artist_general[0] = "Kil2";
  return {
      {"three parts",
       {{"Z\x82-r0!", "J\x81rgen Wolf", "", e2e::kAddress47, "23", "01.02.1974", e2e::kGroups45,
         e2e::kNet46, "student", "486DX2/66, GUS", "tracking", "none"},
        true,
        true,
        true,
        {"3", "FT2", "techno", "GUS", ""},
        {"5", "pixel", "ET4000", "DPaint", "hi"},
        {"Dark Side", "23-07", "Maximus", "1200", "150", "28800", "none", "bye"}},
       "qel-Zr0J.app",
       e2e::Fixture("three_parts.app.txt")},
      {"artist only",
       {{"Nova7", "Q", "", "", "", "", "", "", "", "", "", ""},
        false,
        true,
        false,
        no5,
        {"1", "", "", "", ""},
        no8},
       "qel-Nova.app",
       e2e::Fixture("artist_only.app.txt")},
      {"all parts, answers of 46 and 47 characters",
       {{"Zed-42", "Ann Example", "", "12 Long Street, Flat 3", "17", "01.02.1980", "none",
         "zed@example.org", "student", "486DX2/66, 8 megs", "tracking",
         "12345678901234567890123456789012345678901234567"},
        true,
        true,
        true,
        {"3", "own", "techno, ambient", "GUS", ""},
        {"5", "pixels", "VGA", "my own", "ok"},
        {"Zed Node", "24h", "own soft", "300", "40", "14400", "none",
         "1234567890123456789012345678901234567890123456"}},
       "qel-Zed4.app",
       e2e::ReadWholeFile(QEL_SOURCE_DIR "/tests/output/fixtures/full_application.app")},
      {"the door's musician",
       {door_general, true, false, false, {"4", "", "", "", ""}, no5, no8},
       "qel-Ssh1.app",
       door::ExpectedFile({"Ssh1", true, "4"})},
      {"the door's artist",
       {door_artist_general, false, true, false, no5, {"7", "", "", "", ""}, no8},
       "qel-Kil2.app",
       door::ExpectedFile({"Kil2", false, "7"})},
  };
}

TEST(LineProgram, TheFixturesGiveTheScreenModesFilesByteForByte) {
  TempDir dir;
  CopyProgram();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.expected.empty());
    ProgramExit screens = RunScreens(KeysFor(c.answers));
    ASSERT_EQ(screens.exit_code, 0) << screens.report;
    std::string from_screens = TakeFile(c.file_name);
    std::string said;
    ProgramExit lines = RunLines(LinesFor(c.answers), &said);
    ASSERT_EQ(lines.exit_code, 0) << lines.report << said;
    std::string from_lines = TakeFile(c.file_name);
    EXPECT_EQ(from_screens, c.expected) << e2e::FirstDifference(from_screens, c.expected);
    EXPECT_EQ(from_lines, from_screens) << e2e::FirstDifference(from_lines, from_screens);
    EXPECT_NE(said.find("saved as " + c.file_name), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(kScreenFileName)) << "the screen file stays";
  }
}

// Typing mistakes made good the line mode's ways: a DEL typed into a line (input that is not a
// terminal), an answer over the limit, a page answered no and one answer typed again, a part
// number that is not one, no part at all, a yes/no answer that is neither.
TEST(LineProgram, CorrectionsEndInTheSameFile) {
  TempDir dir;
  CopyProgram();
  std::vector<std::string> lines = e2e::Concatenated(
      {{"", "5", "3"},  // not on the menu, then the form
       {"Z\u00e9-r0!x\x7f", "J\u00fcrgen Wolf", "", kAll47 + "X", "23", "01.02.1973"},
       {"maybe", "n", "9", "6", "01.02.1974", "Y"},
       e2e::kThreePartSecondPage,
       {"yes", "", "4", "1,2 3"},  // no part, a number that is none, then all three
       e2e::kThreePartPartPages,
       {"q"}});
  std::string said;
  ProgramExit end = RunLines(lines, &said);
  ASSERT_EQ(end.exit_code, 0) << end.report << said;
  std::string written = TakeFile("qel-Zr0J.app");
  EXPECT_EQ(written, e2e::Fixture("three_parts.app.txt"))
      << e2e::FirstDifference(written, e2e::Fixture("three_parts.app.txt"));
  for (const char* heard : {
           "\"5\" is not on the menu",
           "Each answer takes up to 47 characters.",
           "Only the first 47 characters were kept; 1 more was left out.",
           "Please answer with y (yes) or n (no).",
           "There is no answer \"9\" on this page",
           "6. Date of birth: 01.02.1974",
           "Choose at least one part",
           "\"4\" is not one of the numbers 1, 2 and 3.",
           "Parts chosen: Musician, Artist, Distro.",
       })
    EXPECT_NE(said.find(heard), std::string::npos) << heard << "\n" << said;
}

// A file failure is the screen mode's run-time error, and words for it: here a directory stands
// where the application file goes.
TEST(LineProgram, AFileThatCannotBeWrittenIsARunTimeError) {
  TempDir dir;
  CopyProgram();
  std::filesystem::create_directory("qel-Nova.app");
  std::string said;
  ProgramExit end = RunLines({"", "3", "Nova7", "",  "",  "", "", "", "y", "", "", "",
                              "", "",  "",      "y", "2", "", "", "", "",  "", "y"},
                             &said);
  EXPECT_EQ(end.exit_code, 5);
  EXPECT_NE(end.report.find("Runtime error 005 at 0004:0010."), std::string::npos) << end.report;
  EXPECT_NE(said.find("Runtime error 005 at 0004:0010.\nAccess was denied"), std::string::npos)
      << said;
}

// What a reader hears: the pictures' words without their art, the menu and the parts as
// numbered lists, each question by its label; no escape sequence, no control code but the line
// end.
TEST(LineProgram, SaysTheWordsOfThePicturesAndNoControlCode) {
  TempDir dir;
  CopyProgram();
  std::string said;
  ProgramExit end =
      RunLines({"", "2", "", "4", "", "3", "Tab\there\x1b[A", "", "", "", "", "", "y"}, &said);
  EXPECT_EQ(end.exit_code, 129) << "the input ended inside the form";
  for (const char* heard : {
           "info & membership application tool",
           "welcome, wanderer. this is the ZelvoranthiquE info disk.",
           "1. How to contact with us\n2. Members list\n3. Application form\n4. Affil boards\n",
           "Here is da full members staff :",
           "Vexon: code, organizing; Morkh: ansi & screens\n"
           "Drelik: music; Quasmo: music, swap\n",
           "Violet Cavern, +7 555-0142, 23:00-07:00, WHQ, vc\n",
           "general questions, 1/2",
           "Pleaze answer thiz questions :\nHandle: ",
           "Real name: Home phone: Home address: Age: Date of birth: ",
           "have no use in an answer and were left out.",
           "1. Handle: Tab\u25cbhere\n",  // the tab kept, shown by its glyph
           "Is it correct? Type y for yes or n for no: ",
           "general questions, 2/2",
           "Aff groups: ",
           "The input has ended, so qel ends here; an unfinished application is not saved.\n",
       })
    EXPECT_NE(said.find(heard), std::string::npos) << heard << "\n" << said;
  EXPECT_EQ(said.find("press any key"), std::string::npos) << "Enter is asked for instead";
  for (unsigned char c : said) EXPECT_TRUE(c == '\n' || c >= 0x20) << "control code " << int(c);
  for (const char* art : {"\u2588", "\u2580", "\u2584", "\u2591", "\u2550", "\u25a0", "\u00b7"})
    EXPECT_EQ(said.find(art), std::string::npos) << art;
}

}  // namespace
