// The Windows build's qel.exe under wine in a real terminal (tmux): the title, the menu and the
// information screens, a whole application written byte for byte as on Linux, Esc with the
// credits and exit status 0, Ctrl-C with 255, a console window too small, the line mode (from a
// file, and in the console), and the terminal given back each time, a crash included. A native
// program, run by the Windows build's ctest with QEL_WINDOWS_EXE naming the program and WINEPREFIX
// a prefix made for the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/application_steps.h"

namespace {

using namespace e2e;

// Under wine each start takes a second or two before the title's fade.
constexpr double kStartSeconds = 30;

std::string WindowsExe() {
  const char* exe = std::getenv("QEL_WINDOWS_EXE");
  return exe ? exe : "";
}

// The pane's program: wine, with the run's prefix, starting qel.exe from its directory.
std::string WineEnvironment() {
  const char* prefix = std::getenv("WINEPREFIX");
  return std::string("TERM=xterm-256color COLORTERM= WINEDEBUG=-all WINEPREFIX=") +
         (prefix ? prefix : "") + " wine";
}

void CopyWindowsExe(const std::string& directory) {
  std::filesystem::copy_file(WindowsExe(), std::filesystem::path(directory) / "qel.exe");
}

class WineRun : public TmuxRun {
 public:
  explicit WineRun(int columns = 80, int rows = 25, const std::string& arguments = "")
      : TmuxRun(WineEnvironment(), columns, rows, CopyWindowsExe, arguments) {}
};

class WineEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(WindowsExe().empty()) << "QEL_WINDOWS_EXE names no program";
    ASSERT_NE(std::getenv("WINEPREFIX"), nullptr) << "no WINEPREFIX for the run";
  }
};

// The program ended as a console program should: the pane's terminal modes as before, its cursor
// shown, no temporary file left.
void ExpectGivenBack(WineRun& run) {
  EXPECT_FALSE(run.ModesBefore().empty());
  EXPECT_EQ(run.ModesAfter(), run.ModesBefore());
  EXPECT_EQ(run.Tmux({"display-message", "-p", "-t", "0", "#{cursor_flag}"}), "1\n");
}

void ExpectNoTemporaryFiles(WineRun& run) {
  EXPECT_FALSE(std::filesystem::exists(run.dir().path() + "/qel$$$$$.p$$"));
  EXPECT_FALSE(std::filesystem::exists(run.dir().path() + "/qel$$$$$.$$$"));
}

TEST_F(WineEndToEnd, TitleMenuInformationScreensAndEscWithTheCredits) {
  WineRun run;
  ASSERT_TRUE(run.WaitForText("press any key", kStartSeconds)) << ScreenDump(run);
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitForText("main menu")) << ScreenDump(run);
  // The information screens in menu order (item 3 is the form), each left by a key, Esc too.
  const std::vector<Step> steps = {
      {"the menu", {"main menu", "How to contact with us"}, {Press("Enter")}},
      {"the contact screen", {"So, u want 2 contact with us ?"}, {Press("Escape")}},
      {"the menu again", {"main menu"}, {Press("Down"), Press("Enter")}},
      {"the members screen", {"Here is da full members staff :"}, {Press("Space")}},
      {"the menu again", {"main menu"}, {Press("Down"), Press("Down"), Press("Enter")}},
      {"the boards screen", {"List of supported boards :"}, {Press("Enter")}},
      {"the menu at the end", {"main menu"}, {Press("Escape")}},
      {"the credits", {"Coded by Vexon of ZelvoranthiquE", "Screens drawn by Morkh"}, {}},
  };
  ASSERT_TRUE(RunSteps(run, steps, 15));
  ASSERT_EQ(run.ExitStatus(), 0) << ScreenDump(run);
  ExpectGivenBack(run);
  ExpectNoTemporaryFiles(run);
}

TEST_F(WineEndToEnd, AnApplicationIsWrittenByteForByteAsOnLinux) {
  WineRun run;
  ASSERT_TRUE(run.WaitForText("press any key", kStartSeconds)) << ScreenDump(run);
  run.Keys({"Enter"});
  ASSERT_TRUE(RunSteps(run, ThreePartApplication(), 20));
  ExpectFile(run, "qel-Zr0J.app", "three_parts.app.txt");
  run.Keys({"Escape"});
  ASSERT_EQ(run.ExitStatus(), 0) << ScreenDump(run);
  ExpectNoTemporaryFiles(run);
}

// Ctrl-C acts as Ctrl-Break: "^C" where the cursor stood, exit status 255, none of the program's
// exit steps (the screen file stays, as after any break). wine leaves the terminal's signal keys
// on, so a typed Ctrl-C reaches it as SIGINT, which it turns into the console's Ctrl-C event. A
// shell with job control sends that to the program alone; the harness's shell shares the
// program's process group and would end with it, so the signal is sent as such.
void PressCtrlC(WineRun& run) {
  run.Signal(SIGINT);
}

TEST_F(WineEndToEnd, CtrlCEndsWith255AndGivesTheConsoleBack) {
  WineRun run;
  ASSERT_TRUE(run.WaitForText("press any key", kStartSeconds)) << ScreenDump(run);
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitForText("main menu")) << ScreenDump(run);
  PressCtrlC(run);
  ASSERT_EQ(run.ExitStatus(), 255) << ScreenDump(run);
  EXPECT_TRUE(run.WaitForText("^C", 5)) << ScreenDump(run);
  ExpectGivenBack(run);
  EXPECT_TRUE(std::filesystem::exists(run.dir().path() + "/qel$$$$$.p$$"));
}

// A crash gives the console back and removes the temporary files: wine turns SIGSEGV into an
// access violation, which reaches the program's unhandled-exception filter.
TEST_F(WineEndToEnd, ACrashRemovesTheTemporaryFilesAndGivesTheConsoleBack) {
  WineRun run;
  ASSERT_TRUE(run.WaitForText("press any key", kStartSeconds)) << ScreenDump(run);
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitForText("main menu")) << ScreenDump(run);
  ASSERT_TRUE(std::filesystem::exists(run.dir().path() + "/qel$$$$$.p$$"));
  run.Signal(SIGSEGV);
  EXPECT_NE(run.ExitStatus(), 0) << ScreenDump(run);
  ExpectGivenBack(run);
  ExpectNoTemporaryFiles(run);
}

// A second copy started in the same folder while the first runs says so and ends with 1, before
// it touches a file: the first one goes on undisturbed.
TEST_F(WineEndToEnd, ASecondCopyInTheSameFolderIsRefused) {
  WineRun run;
  ASSERT_TRUE(run.WaitForText("press any key", kStartSeconds)) << ScreenDump(run);
  const std::string dir = run.dir().path();
  std::string second = "cd " + dir + " && env " + WineEnvironment() +
                       " ./qel.exe </dev/null >second.out 2>second.err";
  int status = std::system(second.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Standard error is a text stream on Windows: its line ends are CR LF.
  EXPECT_EQ(run.dir().File("second.err"), "qel is already running in this directory\r\n");
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitForText("main menu")) << ScreenDump(run);
  run.Keys({"Escape"});
  ASSERT_EQ(run.ExitStatus(), 0) << ScreenDump(run);
}

// The line mode with a file of answers in and a file out: the three-part application byte for
// byte as on Linux, plain text out (CR LF line ends, a line end after each answer, which nothing
// echoes), not one escape sequence.
TEST_F(WineEndToEnd, TheLineModeFromAFileOfAnswersWritesTheFixture) {
  ProgramDirectory dir(CopyWindowsExe);
  std::string input;
  for (const std::string& line : ThreePartLines()) input += line + "\r\n";
  input += "q\r\n";
  std::ofstream(dir.path() + "/answers.txt", std::ios::binary) << input;
  std::string command = "cd " + dir.path() + " && env " + WineEnvironment() +
                        " ./qel.exe --lines <answers.txt >said.txt 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  std::string said = dir.File("said.txt");
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  std::string written = dir.File("qel-Zr0J.app");
  EXPECT_TRUE(FirstDifference(written, Fixture("three_parts.app.txt")).empty()) << said;
  EXPECT_NE(said.find("\r\nHandle: \r\nReal name: \r\n"), std::string::npos) << said;
  EXPECT_NE(said.find("saved as qel-Zr0J.app.\r\n"), std::string::npos) << said;
  EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/qel$$$$$.p$$"));
}

// The line mode in the console: the console edits the typed lines (a Backspace erases before the
// program reads), the application is written as on Linux, Ctrl-C ends the run with 255 and the
// console is given back. wine's console draws scrolled lines out of place in a terminal, so the
// test looks at the file, not at the screen, after the first question.
TEST_F(WineEndToEnd, TheLineModeInTheConsoleTakesTypedLinesAndCtrlC) {
  WineRun run(80, 25, " --lines");
  ASSERT_TRUE(run.WaitForText("Press Enter to go on.", kStartSeconds)) << ScreenDump(run);
  std::vector<Input> typed = Lines({"", "3", "Nova7x"});
  typed.insert(typed.end() - 1, Press("BSpace"));
  Send(run, Join(typed, Lines({"Q", "", "",  "",  "",  "y", "", "", "", "",
                               "",  "", "y", "2", "1", "",  "", "", "", "y"})));
  ASSERT_TRUE(run.WaitUntil([&] { return !run.dir().File("qel-Nova.app").empty(); }, 30))
      << ScreenDump(run);
  ExpectFile(run, "qel-Nova.app", "artist_only.app.txt");
  PressCtrlC(run);
  ASSERT_EQ(run.ExitStatus(), 255) << ScreenDump(run);
  ExpectGivenBack(run);
}

TEST_F(WineEndToEnd, ASmallWindowShowsTheNoticeAndKeysStillWork) {
  WineRun run(70, 20);
  ASSERT_TRUE(run.WaitForText("qel needs a console window of 80x25 or more", kStartSeconds))
      << ScreenDump(run);
  PressCtrlC(run);
  ASSERT_EQ(run.ExitStatus(), 255) << ScreenDump(run);
  ExpectGivenBack(run);
}

}  // namespace
