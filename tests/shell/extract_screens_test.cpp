// Copying the archive out of qel.exe at start, and what is left on disk at every outcome.
#include "shell/extract_screens.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codec/implode.h"
#include "console/screen.h"
#include "platform/headless_console.h"
#include "shell/archive_size.h"
#include "shell/program.h"
#include "support/child_run.h"
#include "support/files.h"
#include "support/planted.h"
#include "support/temp_dir.h"

namespace {

const std::set<std::string> kAfterExtraction = {"qel.exe", "qel$$$$$.p$$"};

// An executable: `image_bytes` of program image with the real archive behind it.
std::vector<uint8_t> Executable(size_t image_bytes) {
  std::vector<uint8_t> exe(image_bytes, 0x90);
  std::vector<uint8_t> archive = ReadBytes(QEL_ARCHIVE);
  EXPECT_EQ(static_cast<int32_t>(archive.size()), ARCHIVE_SIZE);
  exe.insert(exe.end(), archive.begin(), archive.end());
  return exe;
}

int ExitCodeOf(void (*run)()) {
  try {
    run();
  } catch (const ProgramExit& e) {
    return e.exit_code;
  }
  return -1;
}

TEST(ExtractScreens, LeavesExactlyTheDecodedScreenFile) {
  for (size_t image : {0, 36496}) {  // whatever precedes the archive
    TempDir dir;
    HeadlessConsole console;
    WriteBytes("qel.exe", Executable(image), 0755);
    WriteBytes("qel$$$$$.$$$", std::vector<uint8_t>(9000, 1));   // stale, from an interrupted run
    WriteBytes("qel$$$$$.p$$", std::vector<uint8_t>(90000, 2));  // longer than the screens
    ExtractScreens();
    EXPECT_EQ(DirectoryNames(), kAfterExtraction);
    EXPECT_EQ(ReadBytes(kScreenFileName), ReadBytes(QEL_SCREEN_FILE));
    EXPECT_EQ(ReadBytes(kScreenFileName).size(), 48024u);
  }
}

TEST(ExtractScreens, FailuresEndTheProgramWithTheirErrorCode) {
  struct Case {
    const char* what;
    int exe_bytes;  // -1: no qel.exe
    mode_t mode;
    int code;
    std::set<std::string> left;
  };
  const Case cases[] = {
      {"no qel.exe", -1, 0, 2, {}},
      {"read-only qel.exe", 0, 0444, 5, {"qel.exe"}},
      {"shorter than the archive", 100, 0755, 100, {"qel.exe"}},  // the copy goes with it
  };
  for (const Case& c : cases) {
    TempDir dir;
    HeadlessConsole console;
    if (c.exe_bytes == 0) WriteBytes("qel.exe", Executable(0), c.mode);
    if (c.exe_bytes > 0) WriteBytes("qel.exe", std::vector<uint8_t>(c.exe_bytes, 7), c.mode);
    EXPECT_EQ(ExitCodeOf(ExtractScreens), c.code) << c.what;
    EXPECT_EQ(DirectoryNames(), c.left) << c.what;
  }
}

// Whatever stands under a temporary file's name beforehand is replaced, never written through:
// a link's target stays as it was, a FIFO does not hang the start-up. A directory, or a file the
// user may not write, refuses as DOS refuses to overwrite it: error 5 at the step that creates
// the file (the screen file's failed creation shows at its opening, as before).
TEST(ExtractScreens, ReplacesWhatIsPlantedUnderATemporaryName) {
  struct Case {
    const char* name;
    Planted planted;
    int code;            // 0: extraction succeeds
    const char* report;  // of a failure
  };
  const Case cases[] = {
      {"qel$$$$$.$$$", Planted::kLink, 0, ""},
      {"qel$$$$$.p$$", Planted::kLink, 0, ""},
      {"qel$$$$$.$$$", Planted::kFifo, 0, ""},
      {"qel$$$$$.p$$", Planted::kFifo, 0, ""},
      {"qel$$$$$.$$$", Planted::kDirectory, 5, "Runtime error 005 at 0002:0020.\r\n"},
      {"qel$$$$$.p$$", Planted::kDirectory, 5, "Runtime error 005 at 0003:0010.\r\n"},
      {"qel$$$$$.$$$", Planted::kReadOnlyFile, 5, "Runtime error 005 at 0002:0020.\r\n"},
      {"qel$$$$$.p$$", Planted::kReadOnlyFile, 5, "Runtime error 005 at 0003:0010.\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes("qel.exe", Executable(512), 0755);
    ASSERT_TRUE(Plant(c.name, c.planted));
    ASSERT_EQ(::chmod(".", 0777), 0);  // the ordinary user may create files here
    ChildOutcome outcome = RunInChild({true, -1}, [](HeadlessConsole& console) {
      console.Keys({'x', 27});
      RunProgram();
    });
    const std::string what = std::string(c.name) + " planted as " + PlantedName(c.planted);
    EXPECT_EQ(outcome.exit_code, c.code) << what;
    EXPECT_EQ(outcome.report, c.report) << what;
    EXPECT_EQ(ReadBytes("victim"), std::vector<uint8_t>{'v'}) << what;
    struct stat st;
    EXPECT_EQ(::lstat(c.name, &st) == 0, c.code != 0) << what;  // a normal exit removed it
  }
}

// Something other than a program under the name qel.exe: a FIFO must not hang the start-up (it
// reads as an empty file, too short for the archive), a directory refuses the read.
TEST(ExtractScreens, AFifoOrADirectoryNamedQelExe) {
  struct Case {
    Planted planted;
    int code;
    const char* report;
  };
  const Case cases[] = {{Planted::kFifo, 100, "Runtime error 100 at 0002:0050.\r\n"},
                        {Planted::kDirectory, 5, "Runtime error 005 at 0002:0050.\r\n"}};
  for (const Case& c : cases) {
    TempDir dir;
    HeadlessConsole console;
    ASSERT_TRUE(Plant("qel.exe", c.planted));
    try {
      ExtractScreens();
      ADD_FAILURE() << PlantedName(c.planted) << ": extracted";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.exit_code, c.code) << PlantedName(c.planted);
      EXPECT_EQ(e.report, c.report) << PlantedName(c.planted);
    }
    EXPECT_EQ(DirectoryNames(), (std::set<std::string>{"qel.exe", "victim"}))
        << PlantedName(c.planted);
  }
}

// A decoding that does not yield the twelve screens stops the start-up before anything is shown,
// with error 100 and no temporary file left: every byte of the archive damaged in turn either
// stops it so or still decodes into a whole screen file (a changed literal keeps the stream in
// step), never into a short one.
TEST(ExtractScreens, ADamagedArchiveStopsTheStartUp) {
  const std::vector<uint8_t> archive = ReadBytes(QEL_ARCHIVE);
  int stopped = 0;
  for (size_t at = 0; at < archive.size(); ++at) {
    TempDir dir;
    HeadlessConsole console;
    std::vector<uint8_t> damaged = archive;
    damaged[at] ^= 0x5A;
    WriteBytes("qel.exe", damaged, 0755);
    console.Key('x');
    try {
      RunProgram();
    } catch (const ProgramExit& e) {
      if (e.exit_code == 100 && e.report == "Runtime error 100 at 0002:00D0.\r\n") {
        ++stopped;
        ASSERT_EQ(DirectoryNames(), std::set<std::string>{"qel.exe"}) << "byte " << at;
        ASSERT_EQ(console.Frames(), 0u) << "byte " << at;
        continue;
      }
    } catch (const KeysExhausted&) {  // the title was shown and waited for its second key
    }
    ASSERT_EQ(ReadBytes(kScreenFileName).size(), 48024u) << "byte " << at;
  }
  EXPECT_GT(stopped, 0);
}

// Archives that the decoder takes in part: refused outright, cut short without an end code, or
// complete but holding fewer screens.
TEST(ExtractScreens, AnArchiveThatIsNotTheTwelveScreensStopsTheStartUp) {
  std::vector<uint8_t> screens = ReadBytes(QEL_SCREEN_FILE);
  std::vector<uint8_t> cut = ReadBytes(QEL_ARCHIVE);
  cut.resize(1000);
  screens.resize(4 * SCREEN_RECORD_SIZE);
  const std::vector<uint8_t> four_screens = Implode(screens, LITERALS_PLAIN, 6);
  const std::vector<uint8_t> cases[] = {
      std::vector<uint8_t>(ARCHIVE_SIZE, 0xEE),  // the decoder refuses it
      cut,                                       // no end-of-stream code
      four_screens,                              // a clean end after four screens
  };
  for (const std::vector<uint8_t>& archive : cases) {
    TempDir dir;
    HeadlessConsole console;
    std::vector<uint8_t> exe = archive;
    exe.resize(ARCHIVE_SIZE, 0);
    WriteBytes("qel.exe", exe, 0755);
    EXPECT_EQ(ExitCodeOf(RunProgram), 100) << archive.size();
    EXPECT_EQ(DirectoryNames(), std::set<std::string>{"qel.exe"}) << archive.size();
  }
}

// A disk that fills while the archive is copied, or while the screens are decoded (the copy fits,
// the screen file does not): error 101 where it happened, and no temporary file left.
TEST(ExtractScreens, AFullDiskStopsTheStartUpWithError101) {
  struct Case {
    long limit;  // bytes a file may grow to
    const char* report;
  };
  const Case cases[] = {{1000, "Runtime error 101 at 0002:0060.\r\n"},
                        {20000, "Runtime error 101 at 0002:00C0.\r\n"}};
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes("qel.exe", Executable(512), 0755);
    ChildOutcome outcome = RunInChild({false, c.limit}, [](HeadlessConsole&) { ExtractScreens(); });
    EXPECT_EQ(outcome.exit_code, 101) << c.limit;
    EXPECT_EQ(outcome.report, c.report) << c.limit;
    EXPECT_EQ(DirectoryNames(), std::set<std::string>{"qel.exe"}) << c.limit;
  }
}

TEST(ExtractScreens, ANormalExitRemovesTheScreenFile) {
  TempDir dir;
  HeadlessConsole console;
  WriteBytes("qel.exe", Executable(512), 0755);
  console.Keys({'x', 27});
  EXPECT_EQ(ExitCodeOf(RunProgram), 0);
  EXPECT_EQ(DirectoryNames(), std::set<std::string>{"qel.exe"});
}

// Cuts the screen file short under the running program when the title's key is read.
class ScreenFileCutter : public HeadlessConsole {
 public:
  int WaitKey() override {
    int key = HeadlessConsole::WaitKey();
    if (::truncate(kScreenFileName, 0) != 0) throw std::runtime_error("truncate");
    return key;
  }
};

TEST(ExtractScreens, ALaterRunTimeErrorLeavesTheScreenFile) {
  TempDir dir;
  ScreenFileCutter console;
  WriteBytes("qel.exe", Executable(512), 0755);
  console.Key('x');
  EXPECT_EQ(ExitCodeOf(RunProgram), 100);  // the menu screen is no longer there
  EXPECT_EQ(DirectoryNames(), kAfterExtraction);
}

}  // namespace

namespace {

// Removes the screen file under the running program when the menu's Esc is read.
class ScreenFileThief : public HeadlessConsole {
 public:
  int WaitKey() override {
    int key = HeadlessConsole::WaitKey();
    if (key == 27) std::remove(kScreenFileName);
    return key;
  }
};

TEST(ExtractScreens, AFailedLastDeletionEndsWithItsError) {
  TempDir dir;
  ScreenFileThief console;
  WriteBytes("qel.exe", Executable(512), 0755);
  console.Keys({'x', 27});
  try {
    RunProgram();
    FAIL() << "returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.exit_code, 2);
    EXPECT_EQ(e.report, "Runtime error 002 at 0002:00A0.\r\n");
  }
}

}  // namespace
