// The real program in a real terminal (tmux): the menu round trip, every way out giving the
// terminal back, keys typed ahead, a terminal too small, and no terminal at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/tmux_harness.h"

namespace {

using e2e::TmuxRun;

// Light grey (the highlight's background) in the 256-colour palette.
constexpr char kHighlight[] = "48;5;248";

// Menu item `item` (1-4) stands on row 17 + item.
bool Highlighted(TmuxRun& run, int item) {
  return run.Row(17 + item, true).find(kHighlight) != std::string::npos;
}

// Waits until exactly `item` of items 1-4 is highlighted.
bool WaitForHighlight(TmuxRun& run, int item, double seconds = 15) {
  return run.WaitUntil(
      [&] {
        for (int other = 1; other <= 4; ++other)
          if (Highlighted(run, other) != (other == item)) return false;
        return true;
      },
      seconds);
}

void ExpectTerminalGivenBack(TmuxRun& run) {
  EXPECT_FALSE(run.ModesBefore().empty());
  EXPECT_EQ(run.ModesAfter(), run.ModesBefore());
  EXPECT_EQ(run.Tmux({"display-message", "-p", "-t", "0", "#{cursor_flag}"}), "1\n");
}

TEST(TerminalEndToEnd, MenuRoundTripAndExitCredits) {
  TmuxRun run;
  run.Keys({"Enter"});  // typed while the title fades in: the menu follows its fade
  ASSERT_TRUE(WaitForHighlight(run, 1));
  run.Keys({"Down"});
  ASSERT_TRUE(WaitForHighlight(run, 2));
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitUntil([&] { return !Highlighted(run, 2); }));
  run.Keys({"Escape"});  // on an information screen Esc goes back to the menu
  ASSERT_TRUE(WaitForHighlight(run, 2));
  run.Keys({"Escape"});
  ASSERT_EQ(run.ExitStatus(), 0);
  std::vector<std::string> screen = run.Screen();
  EXPECT_EQ(screen[20].rfind("\u2500\u2500\u2500", 0), 0u) << screen[20];
  EXPECT_NE(screen[21].find("Coded by"), std::string::npos) << screen[21];
  EXPECT_NE(screen[22].find("Screens drawn by"), std::string::npos) << screen[22];
  EXPECT_EQ(screen[23].rfind("\u2500\u2500\u2500", 0), 0u) << screen[23];
  ExpectTerminalGivenBack(run);
}

TEST(TerminalEndToEnd, KeysTypedDuringFadesAreKeptInOrder) {
  TmuxRun run;
  run.Keys({"Enter", "Down", "Down", "Up", "Down"});
  ASSERT_TRUE(WaitForHighlight(run, 3));
}

struct ExitPath {
  const char* name;
  std::function<void(TmuxRun&)> act;
  int exit_status;
  bool terminal_stays;  // whether the terminal is there afterwards to be checked
  const char* left_on_screen;
};

void PrintTo(const ExitPath& path, std::ostream* os) {
  *os << path.name;
}

class TerminalExitPath : public testing::TestWithParam<ExitPath> {};

TEST_P(TerminalExitPath, EndsAndGivesTheTerminalBack) {
  const ExitPath& path = GetParam();
  TmuxRun run;
  run.Keys({"Enter"});
  ASSERT_TRUE(WaitForHighlight(run, 1));
  path.act(run);
  ASSERT_EQ(run.ExitStatus(5), path.exit_status);
  if (!path.terminal_stays) return;
  ExpectTerminalGivenBack(run);
  EXPECT_NE(run.Row(18).find("How to contact with us"), std::string::npos)
      << "the last screen stays visible";
  if (*path.left_on_screen) {
    EXPECT_TRUE(run.WaitForText(path.left_on_screen, 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TerminalExitPath,
    testing::Values(
        ExitPath{"CtrlC", [](TmuxRun& run) { run.Keys({"C-c"}); }, 255, true, "^C"},
        ExitPath{"Sigint", [](TmuxRun& run) { run.Signal(SIGINT); }, 255, true, "^C"},
        ExitPath{"Sigterm", [](TmuxRun& run) { run.Signal(SIGTERM); }, 143, true, ""},
        ExitPath{"Sighup", [](TmuxRun& run) { run.Signal(SIGHUP); }, 129, true, ""},
        ExitPath{"CrashSignal", [](TmuxRun& run) { run.Signal(SIGSEGV); }, 128 + SIGSEGV, true, ""},
        ExitPath{"TerminalGone", [](TmuxRun& run) { run.Tmux({"kill-server"}); }, 129, false, ""}),
    [](const testing::TestParamInfo<ExitPath>& info) { return std::string(info.param.name); });

// A stop from outside (SIGSTOP cannot be caught, so the terminal stays raw meanwhile), someone
// else clearing the terminal, then a continue: the program takes the terminal again, repaints its
// screen and goes on. (SIGTSTP would give the terminal back while stopped, but the kernel does not
// stop an orphaned process group, which the program is in under tmux here.)
TEST(TerminalEndToEnd, ContinueAfterAStopRepaints) {
  TmuxRun run;
  run.Keys({"Enter"});
  ASSERT_TRUE(WaitForHighlight(run, 1));
  std::string tty = run.Tmux({"display-message", "-p", "-t", "0", "#{pane_tty}"});
  tty.pop_back();
  run.Signal(SIGSTOP);
  {
    std::ofstream terminal(tty);
    terminal << "\x1b[0m\x1b[2J" << std::flush;
    ASSERT_TRUE(terminal.good());
  }
  ASSERT_TRUE(run.WaitUntil([&] { return run.Row(18).find("How to") == std::string::npos; }, 5));
  run.Signal(SIGCONT);
  ASSERT_TRUE(WaitForHighlight(run, 1, 5));
  run.Keys({"Down"});
  ASSERT_TRUE(WaitForHighlight(run, 2));
  run.Keys({"Escape"});
  ASSERT_EQ(run.ExitStatus(), 0);
  ExpectTerminalGivenBack(run);
}

TEST(TerminalEndToEnd, SmallTerminalShowsANoticeUntilResized) {
  TmuxRun run("TERM=xterm-256color COLORTERM=", 60, 20);
  ASSERT_TRUE(run.WaitForText("qel needs a terminal of 80x25 or more"));
  run.Keys({"Enter"});  // kept while the notice shows; the program goes on
  run.Tmux({"resize-window", "-t", "0", "-x", "80", "-y", "25"});
  ASSERT_TRUE(WaitForHighlight(run, 1));
  EXPECT_FALSE(run.WaitForText("qel needs", 0));
}

// The words on the screen, its lines joined by blanks.
std::string NoticeWords(TmuxRun& run) {
  std::string words;
  for (const std::string& line : run.Screen()) {
    size_t left = line.find_first_not_of(' ');
    if (left == std::string::npos) continue;
    size_t end = line.find_last_not_of(' ');
    words += (words.empty() ? "" : " ") + line.substr(left, end - left + 1);
  }
  return words;
}

// A first visitor's 80x24 terminal is asked for 80x25 (tmux does not take the request, as some
// terminals do not) and gets its size back at the end; the notice says what to do, and is laid
// out anew, centred and whole, at every size change, with nothing of it left in the scrollback.
TEST(TerminalEndToEnd, TooSmallAtStartAsksForTheSizeAndTheNoticeFollowsEveryResize) {
  // script(1) records every byte qel sends, from the first; it outlives the tmux server, and with
  // it qel, so a failed run ends by timeout.
  TmuxRun run("TERM=xterm-256color COLORTERM= timeout --foreground 120 script -qefc", 80, 24,
              nullptr, " raw.txt");
  ASSERT_TRUE(run.WaitForText("this one is 80x24."));
  std::string start = run.dir().File("raw.txt");
  EXPECT_LT(start.find("\x1b[8;25;80t"), start.find("\x1b[c")) << "asked for before anything";
  for (auto [columns, rows] : {std::pair{43, 11}, std::pair{30, 8}, std::pair{70, 20}}) {
    run.Tmux(
        {"resize-window", "-t", "0", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    std::string size = std::to_string(columns) + "x" + std::to_string(rows);
    std::string notice = "qel needs a terminal of 80x25 or more; this one is " + size +
                         ". Make its window larger, or run qel.exe --lines.";
    ASSERT_TRUE(run.WaitUntil([&] { return NoticeWords(run) == notice; }, 5))
        << size << ": " << NoticeWords(run);
    std::vector<std::string> screen = run.Screen();
    screen.resize(rows);
    int first = -1, last = -1;
    for (int row = 0; row < rows; ++row) {
      const std::string& line = screen[row];
      size_t left = line.find_first_not_of(' ');
      if (left == std::string::npos) continue;
      if (first < 0) first = row;
      last = row;
      size_t width = line.find_last_not_of(' ') + 1 - left;
      ASSERT_LE(left + width, static_cast<size_t>(columns)) << size << ": " << line;
      size_t right = columns - left - width;
      EXPECT_LE(left > right ? left - right : right - left, 1u) << size << ", centred: " << line;
    }
    EXPECT_LE(std::abs((first + last) - (rows - 1)), 1) << size << ": vertically centred";
  }
  std::string history = run.Tmux({"capture-pane", "-p", "-t", "0", "-S", "-200", "-E", "-1"});
  EXPECT_EQ(history.find("qel needs"), std::string::npos) << history;
  run.Tmux({"resize-window", "-t", "0", "-x", "80", "-y", "25"});
  run.Keys({"Enter"});
  ASSERT_TRUE(WaitForHighlight(run, 1));
  run.Keys({"Escape"});
  ASSERT_EQ(run.ExitStatus(), 0);
  std::string raw = run.dir().File("raw.txt");
  EXPECT_NE(raw.rfind("\x1b[8;24;80t"), std::string::npos) << "the size given back";
}

// Leaving while the terminal is too small: the notice goes, the credits are the last lines, and
// the cursor waits at the start of the line below them for the shell's prompt.
TEST(TerminalEndToEnd, QuittingWhileTooSmallEndsWithTheCredits) {
  TmuxRun run("TERM=xterm-256color COLORTERM=", 60, 20);
  ASSERT_TRUE(run.WaitForText("qel needs a terminal of 80x25 or more"));
  run.Keys({"Enter", "Escape"});  // the title, then Esc on the menu
  ASSERT_EQ(run.ExitStatus(), 0);
  std::vector<std::string> screen = run.Screen();
  std::string all;
  for (const std::string& line : screen) all += line + "\n";
  EXPECT_EQ(all.find("qel needs"), std::string::npos) << all;
  EXPECT_NE(screen[1].find("Coded by"), std::string::npos) << all;
  EXPECT_NE(screen[2].find("Screens drawn by"), std::string::npos) << all;
  EXPECT_EQ(screen[3].rfind("\u2500\u2500\u2500", 0), 0u) << all;
  EXPECT_EQ(run.Tmux({"display-message", "-p", "-t", "0", "#{cursor_x},#{cursor_y}"}), "0,4\n");
  ExpectTerminalGivenBack(run);
}

TEST(TerminalEndToEnd, WithoutATerminalOneLineAndStatusOne) {
  e2e::ProgramDirectory dir;
  std::string command = "cd " + dir.path() + " && ./qel.exe </dev/null 2>&1 >/dev/null; echo $?";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(output,
            "qel: standard input and output must be a terminal (or run qel.exe --lines)\n1\n");
}

}  // namespace

namespace {

// A run-time error between a fade to black and the next fade in: the report must still be
// readable, in the terminal's own colours, and the terminal given back.
TEST(TerminalEndToEnd, ARunTimeErrorWhileFadedOutIsReadable) {
  TmuxRun run;
  run.Keys({"Enter"});
  ASSERT_TRUE(WaitForHighlight(run, 1));
  // The screen file loses its records under the running program: the next screen read fails.
  ASSERT_EQ(::truncate((run.dir().path() + "/qel$$$$$.p$$").c_str(), 0), 0);
  run.Keys({"Enter"});  // "How to contact with us": fade out, then the read fails
  ASSERT_EQ(run.ExitStatus(10), 100);
  ASSERT_TRUE(run.WaitForText("Runtime error 100 at 0003:0030.", 2)) << [&] {
    std::string all;
    for (const std::string& row : run.Screen()) all += row + "\n";
    return all;
  }();
  // What to do follows, as in the line mode.
  EXPECT_TRUE(
      run.WaitForText("The screens inside qel.exe are damaged or missing: fetch or build", 2));
  // On a line of its own, in the terminal's own colours (written after the colours were reset).
  std::string colored;
  for (const std::string& row : run.Screen(true))
    if (row.find("Runtime error") != std::string::npos) colored = row;
  EXPECT_EQ(colored.find("Runtime error"), colored.find_first_not_of("\x1b[0123456789;m"))
      << colored;
  ExpectTerminalGivenBack(run);
}

}  // namespace
