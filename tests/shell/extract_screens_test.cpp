// Copying the archive out of qel.exe at start, and what is left on disk at every outcome.
#include "shell/extract_screens.h"

#include <gtest/gtest.h>

#include "console/screen.h"
#include "codec/implode.h"
#include "platform/headless_console.h"
#include "shell/archive_size.h"
#include "shell/program.h"
#include "support/files.h"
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
      {"shorter than the archive", 100, 0755, 100, {"qel.exe", "qel$$$$$.$$$"}},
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

TEST(ExtractScreens, ABrokenArchiveIsNoticedWhenAScreenIsRead) {
  TempDir dir;
  HeadlessConsole console;
  WriteBytes("qel.exe", std::vector<uint8_t>(ARCHIVE_SIZE + 10, 0xEE), 0755);
  ExtractScreens();  // the decoder's refusal is not looked at
  EXPECT_EQ(DirectoryNames(), kAfterExtraction);
  console.Key('x');
  EXPECT_EQ(ExitCodeOf(RunProgram), 100);  // the title is not there
  EXPECT_EQ(DirectoryNames(), kAfterExtraction);
}

TEST(ExtractScreens, ANormalExitRemovesTheScreenFile) {
  TempDir dir;
  HeadlessConsole console;
  WriteBytes("qel.exe", Executable(512), 0755);
  console.Keys({'x', 27});
  EXPECT_EQ(ExitCodeOf(RunProgram), 0);
  EXPECT_EQ(DirectoryNames(), std::set<std::string>{"qel.exe"});
}

TEST(ExtractScreens, ALaterRunTimeErrorLeavesTheScreenFile) {
  TempDir dir;
  HeadlessConsole console;
  // Only the first four screens: the title (screen 4) is missing from what is decoded.
  std::vector<uint8_t> screens = ReadBytes(QEL_SCREEN_FILE);
  screens.resize(4 * SCREEN_RECORD_SIZE);
  std::vector<uint8_t> archive = Implode(screens, LITERALS_PLAIN, 6);
  ASSERT_LE(static_cast<int32_t>(archive.size()), ARCHIVE_SIZE);
  archive.resize(ARCHIVE_SIZE, 0);  // behind the end-of-stream code nothing is read
  WriteBytes("qel.exe", archive, 0755);
  console.Key('x');
  EXPECT_EQ(ExitCodeOf(RunProgram), 100);
  EXPECT_EQ(DirectoryNames(), kAfterExtraction);
  EXPECT_EQ(ReadBytes(kScreenFileName).size(), 4 * SCREEN_RECORD_SIZE);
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
