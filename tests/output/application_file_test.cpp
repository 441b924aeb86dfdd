// The application file: its name, its layout line by line, and its failures. Expected bytes come
// from fixtures/full_application.app, laid out by hand (fixtures/make_full_application.py).
#include "output/application_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless_console.h"
#include "support/child_run.h"
#include "support/files.h"
#include "support/planted.h"
#include "support/temp_dir.h"

namespace {

// The file's lines, each with its CR LF.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end + 2 - start));
  }
  EXPECT_EQ(start, bytes.size()) << "bytes after the last line end";
  return lines;
}

std::vector<std::string> FixtureLines() {
  return Lines(ReadString(QEL_SOURCE_DIR "/tests/output/fixtures/full_application.app"));
}

// The fixture's blocks as line ranges [first, last): H1-G13, M1-M8, A1-A7, D1-D11, T1-T6.
struct LineRange {
  size_t first, last;
};
constexpr LineRange kHead{0, 20}, kMusicianBlock{20, 28}, kArtistBlock{28, 35},
    kDistroBlock{35, 46}, kTail{46, 52};
constexpr size_t kHomePhoneLine = 9;     // G3
constexpr size_t kAnyCommentsLine = 18;  // G12

void Append(std::string& out, const std::vector<std::string>& lines, LineRange range) {
  for (size_t k = range.first; k < range.last; ++k) out += lines.at(k);
}

void SetAnswer(FieldText& field, const std::string& text) {
  ASSERT_LE(text.size(), sizeof field.chars);
  field.length = static_cast<uint8_t>(text.size());
  std::memcpy(field.chars, text.data(), text.size());
}

// The answers of the fixture's application, every part tagged.
void FillFullApplication() {
  Application = ApplicationRecord{};
  const char* general[] = {"Zed-42",   "Ann Example",
                           "",         "12 Long Street, Flat 3",
                           "17",       "01.02.1980",
                           "none",     "zed@example.org",
                           "student",  "486DX2/66, 8 megs",
                           "tracking", "12345678901234567890123456789012345678901234567"};
  const char* musician[] = {"3", "own", "techno, ambient", "GUS", ""};
  const char* artist[] = {"5", "pixels", "VGA", "my own", "ok"};
  const char* distro[] = {
      "Zed Node", "24h",   "own soft", "300",
      "40",       "14400", "none",     "1234567890123456789012345678901234567890123456"};
  for (int k = 0; k < 12; ++k) SetAnswer(Application.general[k + 1], general[k]);
  for (int k = 0; k < 5; ++k) SetAnswer(Application.musician[k + 1], musician[k]);
  for (int k = 0; k < 5; ++k) SetAnswer(Application.artist[k + 1], artist[k]);
  for (int k = 0; k < 8; ++k) SetAnswer(Application.distro[k + 1], distro[k]);
  Application.tagged[Musician] = Application.tagged[Artist] = Application.tagged[Distro] = true;
}

TEST(WriteApplicationFile, AllThreePartsMatchTheHandLaidFile) {
  TempDir dir;
  FillFullApplication();
  WriteApplicationFile();
  EXPECT_EQ(DirectoryNames(), std::set<std::string>{"qel-Zed4.app"});
  EXPECT_EQ(ReadString("qel-Zed4.app"),
            ReadString(QEL_SOURCE_DIR "/tests/output/fixtures/full_application.app"));
}

// Every choice of parts: the blocks of the tagged ones in musician, artist, distro order, nothing
// of the others although their answers are still in the record; the artist block has no
// closing blank, so D1 or T1 follows its last answer line directly.
TEST(WriteApplicationFile, WritesTheBlocksOfTheTaggedPartsOnly) {
  TempDir dir;
  std::vector<std::string> fixture = FixtureLines();
  ASSERT_EQ(fixture.size(), kTail.last);
  for (int mask = 0; mask < 8; ++mask) {
    FillFullApplication();
    Application.tagged[Musician] = mask & 1;
    Application.tagged[Artist] = mask & 2;
    Application.tagged[Distro] = mask & 4;
    std::string expected;
    Append(expected, fixture, kHead);
    if (mask & 1) Append(expected, fixture, kMusicianBlock);
    if (mask & 2) Append(expected, fixture, kArtistBlock);
    if (mask & 4) Append(expected, fixture, kDistroBlock);
    Append(expected, fixture, kTail);
    WriteApplicationFile();
    EXPECT_EQ(ReadString("qel-Zed4.app"), expected) << "parts mask " << mask;
  }
}

TEST(WriteApplicationFile, NamesTheFileAfterHandleThenRealName) {
  struct Case {
    const char* handle;
    const char* real_name;
    const char* file;
  };
  const Case cases[] = {
      {"X-9", "Bo Li", "qel-X9Bo.app"},  // hyphen and blank passed over
      {"Zed42", "Ann", "qel-Zed4.app"},  // four from the handle: real name not used
      {"-- !", "#. ,", "qel-.app"},      // no letter or digit at all
      {"\x8E\x99"
       "ab",
       "\x9A"
       "c9",
       "qel-abc9.app"},                    // CP437 letters above 127 passed over
      {"aB", "cD e", "qel-aBcD.app"},      // case kept
      {"@[`{", "/:Az09", "qel-Az09.app"},  // the neighbours of A-Z, a-z, 0-9
      {"q", "", "qel-q.app"},              // a short tag stays short
  };
  for (const Case& c : cases) {
    TempDir dir;
    FillFullApplication();
    SetAnswer(Application.general[1], c.handle);
    SetAnswer(Application.general[2], c.real_name);
    WriteApplicationFile();
    EXPECT_EQ(DirectoryNames(), std::set<std::string>{c.file}) << c.handle << " / " << c.real_name;
  }
}

// The bracket holds the answer and fillers up to 46 characters; longer answers get none.
TEST(WriteFieldLine, FillsTheBracketToFortySixCharacters) {
  struct Case {
    size_t length;
    size_t fillers;
  };
  const Case cases[] = {{0, 46}, {1, 45}, {45, 1}, {46, 0}, {47, 0}};
  for (const Case& c : cases) {
    TempDir dir;
    FillFullApplication();
    std::string answer(c.length, 'w');
    SetAnswer(Application.general[12], answer);
    WriteApplicationFile();
    std::vector<std::string> lines = Lines(ReadString("qel-Zed4.app"));
    ASSERT_EQ(lines.size(), kTail.last);
    EXPECT_EQ(lines[kAnyCommentsLine],
              "Any Comments::::::[" + answer + std::string(c.fillers, '\xFA') + "]\r\n")
        << "length " << c.length;
  }
}

// Control codes are stored as typed and written unchanged, even where they break the line.
TEST(WriteFieldLine, WritesControlCodesUnchanged) {
  TempDir dir;
  FillFullApplication();
  const std::string answer(
      "a\nb\rc\x1a"
      "d\0e\x1a",
      10);
  SetAnswer(Application.general[3], answer);
  WriteApplicationFile();
  std::vector<std::string> fixture = FixtureLines();
  std::string expected;
  Append(expected, fixture, {0, kHomePhoneLine});
  expected += "Home phone::::::::[" + answer + std::string(36, '\xFA') + "]\r\n";
  Append(expected, fixture, {kHomePhoneLine + 1, kTail.last});
  EXPECT_EQ(ReadString("qel-Zed4.app"), expected);
}

// A file of the same name, from an earlier application or not, is emptied and replaced.
TEST(WriteApplicationFile, ReplacesAnExistingFileOfTheSameName) {
  TempDir dir;
  {
    std::ofstream old("qel-Zed4.app", std::ios::binary);
    old << std::string(5000, 'x');
    ASSERT_TRUE(old.good());
  }
  FillFullApplication();
  WriteApplicationFile();
  EXPECT_EQ(ReadString("qel-Zed4.app"),
            ReadString(QEL_SOURCE_DIR "/tests/output/fixtures/full_application.app"));
}

ProgramExit ExpectExit() {
  try {
    WriteApplicationFile();
  } catch (const ProgramExit& e) {
    return e;
  }
  ADD_FAILURE() << "the program went on";
  return {};
}

TEST(WriteApplicationFile, ACreateThatIsRefusedEndsWithError5) {
  HeadlessConsole console;
  TempDir dir;
  FillFullApplication();
  ASSERT_TRUE(std::filesystem::create_directory("qel-Zed4.app"));
  ProgramExit e = ExpectExit();
  EXPECT_EQ(e.exit_code, 5);
  EXPECT_EQ(e.report, "Runtime error 005 at 0004:0010.\r\n");
}

// Root may write into any directory, so as root the writer runs in a child that has given its
// rights up to an ordinary user.
TEST(WriteApplicationFile, AReadOnlyDirectoryEndsWithError5) {
  TempDir dir;
  FillFullApplication();
  ASSERT_EQ(::chmod(".", 0555), 0);
  ChildOutcome outcome = RunInChild({true, -1}, [](HeadlessConsole&) { WriteApplicationFile(); });
  ASSERT_EQ(::chmod(".", 0755), 0);
  EXPECT_EQ(outcome.exit_code, 5);
  EXPECT_EQ(outcome.report, "Runtime error 005 at 0004:0010.\r\n");
  EXPECT_EQ(DirectoryNames(), std::set<std::string>{});
}

// The file is longer than one buffer, so the full disk shows at the first write that hands the
// buffer over, not at the close. The earlier file of that name stays as it was, and the
// half-written new one is gone.
TEST(WriteApplicationFile, AFullDiskEndsWithError101AndKeepsTheEarlierFile) {
  TempDir dir;
  FillFullApplication();
  WriteBytes("qel-Zed4.app", std::vector<uint8_t>(300, 'e'));
  ChildOutcome outcome =
      RunInChild({false, 1000}, [](HeadlessConsole&) { WriteApplicationFile(); });
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.report, "Runtime error 101 at 0004:0020.\r\n");
  EXPECT_EQ(DirectoryNames(), std::set<std::string>{"qel-Zed4.app"});
  EXPECT_EQ(ReadBytes("qel-Zed4.app"), std::vector<uint8_t>(300, 'e'));
}

// The file name follows from the handle, so anyone who can write the directory can plant
// something under it, or under its temporary name beside it: a link is replaced, never written
// through, and a FIFO does not hang the writer. A directory or a read-only file refuses as DOS
// refuses to overwrite it, with error 5 at the create.
TEST(WriteApplicationFile, ReplacesWhatIsPlantedUnderItsNames) {
  struct Case {
    const char* name;
    Planted planted;
    int code;  // 0: written
  };
  const Case cases[] = {
      {"qel-Zed4.app", Planted::kLink, 0},         {"qel-Zed4.ap$", Planted::kLink, 0},
      {"qel-Zed4.app", Planted::kDanglingLink, 0}, {"qel-Zed4.app", Planted::kFifo, 0},
      {"qel-Zed4.ap$", Planted::kFifo, 0},         {"qel-Zed4.app", Planted::kDirectory, 5},
      {"qel-Zed4.app", Planted::kReadOnlyFile, 5}, {"qel-Zed4.ap$", Planted::kReadOnlyFile, 0},
  };
  const std::string expected =
      ReadString(QEL_SOURCE_DIR "/tests/output/fixtures/full_application.app");
  for (const Case& c : cases) {
    TempDir dir;
    FillFullApplication();
    ASSERT_TRUE(Plant(c.name, c.planted));
    ASSERT_EQ(::chmod(".", 0777), 0);
    ChildOutcome outcome = RunInChild({true, -1}, [](HeadlessConsole&) { WriteApplicationFile(); });
    const std::string what = std::string(c.name) + " planted as " + PlantedName(c.planted);
    EXPECT_EQ(outcome.exit_code, c.code) << what;
    EXPECT_EQ(ReadBytes("victim"), std::vector<uint8_t>{'v'}) << what;
    EXPECT_FALSE(std::filesystem::exists("new-file")) << what;
    EXPECT_FALSE(std::filesystem::exists("qel-Zed4.ap$")) << what;
    if (c.code == 0) {
      EXPECT_EQ(ReadString("qel-Zed4.app"), expected) << what;
    } else {
      EXPECT_EQ(outcome.report, "Runtime error 005 at 0004:0010.\r\n") << what;
    }
  }
}

}  // namespace
