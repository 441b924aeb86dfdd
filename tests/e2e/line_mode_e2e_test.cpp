// The line mode end to end: applications typed as lines into the real qel.exe on a dumb terminal
// in tmux, where the terminal does the line editing (a Backspace there erases before the program
// sees the line), and compared byte for byte with the files made by hand; Ctrl-C, the end of the
// input, a crash, pipes without a terminal; and the runner with --lines and with TERM=dumb.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/application_steps.h"
#include "e2e/door_application.h"

namespace {

using namespace e2e;

// The two applications of the screen mode's end-to-end test, with the line mode's ways of
// putting mistakes right: the terminal's Backspace, an answer over the limit, a page answered no.
std::vector<Input> TwoApplications() {
  std::vector<Input> typed = Lines({"", "3"});
  typed = Join(typed, {Type("Z\u00e9-r0!x"), Press("BSpace"), Press("Enter")});
  typed = Join(typed, Lines({"J\u00fcrgen Wolf", "", kAddress47 + "X", "23", "01.02.1973", "n", "6",
                             "01.02.1974", "y"}));
  typed =
      Join(typed, Lines(Concatenated({kThreePartSecondPage, {"y", "1 2 3"}, kThreePartPartPages})));
  typed = Join(typed, Lines({"3", "Nova7", "Q", "",  "",  "",  "", "y", "", "", "",
                             "",  "",      "",  "y", "2", "1", "", "",  "", "", "y"}));
  return typed;
}

TEST(LineModeEndToEnd, TwoApplicationsOnADumbTerminalGiveTheFixtures) {
  TmuxRun run("TERM=dumb COLORTERM=");
  ASSERT_TRUE(run.WaitForText("Press Enter to go on.")) << ScreenDump(run);
  Send(run, TwoApplications());
  ASSERT_TRUE(run.WaitForText("saved as qel-Nova.app", 30)) << ScreenDump(run);
  ExpectFile(run, "qel-Zr0J.app", "three_parts.app.txt");
  ExpectFile(run, "qel-Nova.app", "artist_only.app.txt");
  Send(run, Lines({"q"}));
  ASSERT_EQ(run.ExitStatus(), 0) << ScreenDump(run);
  EXPECT_TRUE(run.WaitForText("Screens drawn by Morkh of ZelvoranthiquE")) << ScreenDump(run);
  EXPECT_FALSE(std::filesystem::exists(run.dir().path() + "/qel$$$$$.p$$"));
  EXPECT_EQ(run.ModesAfter(), run.ModesBefore());
}

// Ctrl-C acts as Ctrl-Break (255); the end of the input where an answer is due ends the run as a
// hang-up (129) and takes the screen file along, as a crash (SIGQUIT, the terminal's Ctrl-\)
// does. The terminal's modes come back every way, and not one escape sequence is sent on the way
// out (the pane's output is copied from the form on).
// In line mode the terminal turns Ctrl-C into SIGINT for its whole foreground group, the pane's
// own shell included, so the test sends the signal to the program alone.
TEST(LineModeEndToEnd, CtrlCTheEndOfTheInputAndACrash) {
  struct Case {
    const char* what;
    int status;
    bool screen_file_left;
  };
  for (const Case& c : {Case{"SIGINT", 255, true}, Case{"Ctrl-D", 129, false},
                        Case{"SIGQUIT", 128 + SIGQUIT, false}}) {
    SCOPED_TRACE(c.what);
    TmuxRun run("TERM=dumb COLORTERM=");
    ASSERT_TRUE(run.WaitForText("Press Enter to go on.")) << ScreenDump(run);
    const std::string raw = run.dir().path() + "/raw.txt";
    run.Tmux({"pipe-pane", "-t", "0", "cat > " + raw});
    Send(run, Lines({"", "3", "Nova7"}));
    ASSERT_TRUE(run.WaitForText("Real name:")) << ScreenDump(run);
    // The form's first line is wider than the 80 columns: it breaks at a blank.
    EXPECT_TRUE(run.WaitForText("press Enter; Enter", 1)) << ScreenDump(run);
    EXPECT_TRUE(run.WaitForText("alone leaves an answer empty", 1)) << ScreenDump(run);
    if (c.status == 129)
      run.Keys({"C-d"});
    else
      run.Signal(c.status == 255 ? SIGINT : SIGQUIT);
    ASSERT_EQ(run.ExitStatus(), c.status) << ScreenDump(run);
    EXPECT_EQ(std::filesystem::exists(run.dir().path() + "/qel$$$$$.p$$"), c.screen_file_left);
    EXPECT_EQ(run.ModesAfter(), run.ModesBefore());
    if (c.status == 129) {
      EXPECT_TRUE(run.WaitForText("The input has ended, so qel ends here")) << ScreenDump(run);
    }
    EXPECT_TRUE(run.WaitUntil(
        [&] { return ReadWholeFile(raw).find("Real name: ") != std::string::npos; }, 5));
    // What the pane still has to pass on arrives within a second.
    EXPECT_FALSE(
        run.WaitUntil([&] { return ReadWholeFile(raw).find('\x1b') != std::string::npos; }, 1))
        << ReadWholeFile(raw);
  }
}

// Runs `command` in `dir` with `input` on its standard input; returns what it wrote (standard
// error after standard output) and sets `status`.
std::string RunPiped(const std::string& dir, const std::string& command, const std::string& input,
                     int& status) {
  std::string in_path = dir + "/input.txt";
  FILE* in = std::fopen(in_path.c_str(), "wb");
  if (!in || std::fwrite(input.data(), 1, input.size(), in) != input.size() || std::fclose(in))
    ADD_FAILURE() << "cannot write " << in_path;
  std::string full = "cd " + dir + " && " + command + " <input.txt 2>&1; echo \"=$?\"";
  FILE* pipe = popen(full.c_str(), "r");
  std::string output;
  char buffer[4096];
  size_t n;
  while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  if (pipe) pclose(pipe);
  size_t mark = output.rfind('=');
  status = mark == std::string::npos ? -1 : std::stoi(output.substr(mark + 1));
  return output.substr(0, mark);
}

// With --lines, input and output may be files: a door visitor's application from a file of lines
// ending in CR LF, and not one escape sequence written. Without --lines a dumb terminal that is
// no terminal at all is refused as before.
TEST(LineModeEndToEnd, PipesWithLinesAndWithoutThem) {
  ProgramDirectory dir;
  door::ShortApplication a{"Pipe", false, "9"};
  std::string input =
      "\r\n3\r\nPipe\r\n\r\n\r\n\r\n\r\n\r\ny\r\n\r\n\r\n\r\n\r\n\r\n\r\ny\r\n"
      "2\r\n9\r\n\r\n\r\n\r\n\r\ny\r\nq\r\n";
  int status = 0;
  std::string output = RunPiped(dir.path(), "./qel.exe --lines", input, status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
  EXPECT_NE(output.find("saved as qel-Pipe.app"), std::string::npos) << output;
  EXPECT_NE(output.find("\nHandle: \nReal name: \n"), std::string::npos) << output;
  EXPECT_TRUE(dir.File("qel-Pipe.app") == door::ExpectedFile(a));

  // Nothing echoes a piped line: its line end is written, so that each question and the
  // error's report start a line of their own.
  std::filesystem::remove(dir.path() + "/qel-Pipe.app");
  std::filesystem::create_directory(dir.path() + "/qel-Pipe.app");
  output = RunPiped(dir.path(), "./qel.exe --lines", input, status);
  EXPECT_EQ(status, 5) << output;
  EXPECT_NE(output.find("or n for no: \nRuntime error 005 at 0004:0010.\nAccess was denied"),
            std::string::npos)
      << output;
  std::filesystem::remove(dir.path() + "/qel-Pipe.app");

  // A file of answers that stops inside the form.
  output = RunPiped(dir.path(), "./qel.exe --lines", input.substr(0, input.find("y\r\n")), status);
  EXPECT_EQ(status, 129) << output;
  EXPECT_NE(output.find("or n for no: \nThe input has ended, so qel ends here"), std::string::npos)
      << output;

  output = RunPiped(dir.path(), "TERM=dumb ./qel.exe", input, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(output, "qel: standard input and output must be a terminal (or run qel.exe --lines)\n");
}

// The runner in tmux: `qel --lines` on a colour terminal and `qel` on a dumb one deliver into the
// current directory; a door session on a dumb terminal goes through the runner's relay to the
// line mode and its application arrives in the spool.
TEST(LineModeEndToEnd, TheRunnerWithLinesAndThroughItsRelayOnADumbTerminal) {
  struct Case {
    const char* what;
    std::string environment;  // before the runner's options; ./qel.exe follows as --program
    bool door;
  };
  const std::string runner = std::string(QEL_BUILD_DIR) + "/qel";
  const Case cases[] = {
      {"local, --lines", "TERM=xterm-256color " + runner + " --lines --state state --program",
       false},
      {"local, TERM=dumb", "TERM=dumb " + runner + " --state state --program", false},
      {"door, TERM=dumb",
       "TERM=dumb " + runner + " --door --spool spool --state state --end-wait 0 --program", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TmuxRun run(c.environment);
    ASSERT_TRUE(run.WaitForText("Press Enter to go on.")) << ScreenDump(run);
    door::ShortApplication a{"Rn42", true, "2"};
    Send(run, Lines({"", "3", "Rn42", "",  "",  "",  "", "", "y", "", "",  "",
                     "", "",  "",     "y", "1", "2", "", "", "",  "", "y", "q"}));
    ASSERT_EQ(run.ExitStatus(30), 0) << ScreenDump(run);
    std::string delivered;
    if (c.door) {
      for (const auto& entry : std::filesystem::directory_iterator(run.dir().path() + "/spool"))
        if (entry.path().filename().string().find("qel-Rn42.app") != std::string::npos)
          delivered = ReadWholeFile(entry.path().string());
    } else {
      delivered = run.dir().File("qel-Rn42.app");
      EXPECT_TRUE(run.WaitForText("qel: the application is in")) << ScreenDump(run);
    }
    EXPECT_TRUE(delivered == door::ExpectedFile(a)) << ScreenDump(run);
    EXPECT_EQ(run.ModesAfter(), run.ModesBefore());
  }
}

}  // namespace
