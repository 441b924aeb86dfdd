// The real program on terminals whose answers to its device-attributes requests reach it in two
// pieces, the second 60 ms after the first: what a loaded host or link makes of one write. Cut
// after the ESC, after ESC [ or among the parameters, each answer must still count as one answer
// and type nothing: a piece taken for keys would pass the title by itself (the visitor's own key
// then opens a screen the visitor does not expect) or leave the menu, and would hold every frame
// until the program gave the lost answer up.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "support/clock_ms.h"
#include "support/pty_program.h"
#include "terminal/terminal_emulator.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPieceGapMs = 60;  // longer than a lone ESC waits for the rest
constexpr double kQuietMs = 400;    // a screen this long without output stands (waits for a key)
constexpr double kStepLimitMs = 20'000;
constexpr char kAnswer[] = "\x1b[?62;22c";

// One program on a pseudo-terminal whose answers come cut at `cut`, the first one `late_ms` late.
struct SplitTerminal {
  size_t cut = 1;
  double late_ms = 0;
  pid_t pid = -1;
  int master = -1;
  TerminalEmulator screen;
  std::deque<std::pair<double, std::string>> writes;  // answer pieces, in order of time
  double last_output_ms = 0;
  bool ended = false;

  void Start(const fs::path& dir) {
    pid = StartInPty(dir.string(), master);
    ASSERT_GE(pid, 0);
    last_output_ms = NowMs();
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Takes the output poll found (`revents`) and sends the answers' pieces that are due.
  void Pass(short revents) {
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[65536];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) {
        ended = true;
      } else {
        double now = NowMs();
        last_output_ms = now;
        int requests = screen.requests;
        ASSERT_TRUE(screen.Feed(std::string(buffer, static_cast<size_t>(n)))) << screen.fault;
        double at = writes.empty() ? now : writes.back().first;
        if (requests == 0) at = now + late_ms;
        for (; requests < screen.requests; ++requests) {
          // A terminal answers in order: a piece never goes before the one ahead of it.
          at = std::max(at, now);
          writes.emplace_back(at, std::string(kAnswer).substr(0, cut));
          writes.emplace_back(at + kPieceGapMs, std::string(kAnswer).substr(cut));
          at += kPieceGapMs;
        }
      }
    }
    double now = NowMs();
    while (!writes.empty() && writes.front().first <= now) {
      Send(writes.front().second);
      writes.pop_front();
    }
  }

  bool Shows(const char* text) const {
    for (int row = 1; row <= kScreenRows; ++row)
      if (screen.Text(row).find(text) != std::string::npos) return true;
    return false;
  }

  std::string Bg(int row, int column) const { return screen.cells[row - 1][column - 1].bg; }
};

// Serves every terminal for about `ms`: each one's output taken, its answers sent.
void PassAll(std::vector<SplitTerminal>& terminals, int ms) {
  std::vector<struct pollfd> fds;
  for (const SplitTerminal& t : terminals) fds.push_back({t.master, POLLIN, 0});
  if (poll(fds.data(), fds.size(), ms) < 0) fds.assign(fds.size(), {-1, 0, 0});
  for (size_t i = 0; i < terminals.size(); ++i)
    if (!terminals[i].ended) terminals[i].Pass(fds[i].revents);
}

// Serves them all until `t` shows `text` and has stood for kQuietMs with every answer sent.
bool SettlesOn(std::vector<SplitTerminal>& terminals, SplitTerminal& t, const char* text) {
  double end = NowMs() + kStepLimitMs;
  while (!t.ended && NowMs() < end) {
    PassAll(terminals, 5);
    if (t.writes.empty() && NowMs() - t.last_output_ms >= kQuietMs && t.Shows(text)) return true;
  }
  return false;
}

TEST(SplitAnswers, AnswersInPiecesTypeNothing) {
  char pattern[] = "/tmp/qel-split-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  // After the ESC, after ESC [, among the parameters; and after the ESC with the first answer
  // later than the program waits for it before taking the terminal for one that never answers
  // (the answers still on their way then must not be taken for keys either). One program each,
  // all at once.
  std::vector<SplitTerminal> terminals(4);
  const size_t cuts[] = {1, 2, 6, 1};
  terminals[3].late_ms = 500;
  for (size_t i = 0; i < terminals.size(); ++i) {
    fs::create_directories(dir / std::to_string(i));
    fs::copy_file(fs::path(QEL_BUILD_DIR) / "qel.exe", dir / std::to_string(i) / "qel.exe");
    terminals[i].cut = cuts[i];
    terminals[i].Start(dir / std::to_string(i));
  }
  auto trace = [](const SplitTerminal& t) {
    return "answers cut after " + std::to_string(t.cut) + " bytes" +
           (t.late_ms > 0 ? ", the first late" : "");
  };
  // The title stands until a key: the answers to its frames passed it by nothing. Each step goes
  // to every program before the next step, so that they make their way at once.
  for (SplitTerminal& t : terminals)
    ASSERT_TRUE(SettlesOn(terminals, t, "press any key"))
        << trace(t) << ": the title went by without a key";
  for (SplitTerminal& t : terminals) t.Send("\r");
  std::vector<std::string> highlights;
  for (SplitTerminal& t : terminals) {
    ASSERT_TRUE(SettlesOn(terminals, t, "main menu")) << trace(t);
    EXPECT_FALSE(t.Shows("press any key")) << trace(t);
    highlights.push_back(t.Bg(18, 30));  // the first item's
    EXPECT_NE(t.Bg(19, 30), highlights.back()) << trace(t);
    t.Send("\x1b[B");
  }
  for (size_t i = 0; i < terminals.size(); ++i) {
    SplitTerminal& t = terminals[i];
    double end = NowMs() + kStepLimitMs;
    while (!t.ended && NowMs() < end && t.Bg(19, 30) != highlights[i]) PassAll(terminals, 5);
    EXPECT_EQ(t.Bg(19, 30), highlights[i]) << trace(t) << ": Down did not move the highlight";
    EXPECT_FALSE(t.ended) << trace(t) << ": the program ended by itself";
  }
  for (SplitTerminal& t : terminals) {
    kill(t.pid, SIGTERM);
    waitpid(t.pid, nullptr, 0);
    close(t.master);
  }
  std::error_code error;
  fs::remove_all(dir, error);
  EXPECT_FALSE(error) << error.message();
}

}  // namespace
