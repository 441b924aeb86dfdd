// The real program behind a slow link: a reader drains the pseudo-terminal at 9,600, 56,000 and
// 1,000,000 bit/s (10 bits a byte, as a serial line with start and stop bits) and answers the
// program's device-attributes requests, as a terminal at the far end of an SSH or modem link
// would. For each rate:
//   - title: from the start to the title complete on the terminal, identical to the unthrottled
//     run's, against the bound: the moment the program first waits for a key (the title's fade-in
//     over) + (bytes of one full draw / link rate) + 100 ms;
//   - transition: from the key on the title to the menu accepting keys (the program's own clock,
//     nominally 3,750 ms for the two fades), seen as the moment the program first waits in poll
//     without a timeout of a fade step (from /proc/PID/syscall);
//   - complete: when the terminal shows the whole menu, identical to an unthrottled run, against
//     the bound transition + (bytes of one full draw / link rate) + 100 ms;
//   - highlight: from a Down on the settled menu to the highlight on the terminal;
//   - the final screen after Esc, identical to the unthrottled run's.
// Then the same at each rate with a terminal that never answers the request.
// Runs a copy of build/qel.exe in a fresh directory; run from anywhere: build/bench/bench_link.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "link_reader.h"
#include "pty_launch.h"
#include "terminal/terminal_colors.h"
#include "vga/vga.h"

namespace {

constexpr double kBitsPerByte = 10;

// The SGR parameters of the menu highlight's background (text colour 7 under the default DAC).
std::string HighlightParams() {
  const VgaAdapter vga;  // a fresh adapter holds the default palette
  std::string params;
  AppendColorParams(params, ColorMode::kTrueColor,
                    ResolveColor(ColorMode::kTrueColor, DacToRgb(vga.DacTable() + 3 * 7)), true);
  return params;
}

bool Highlighted(const TerminalEmulator& t, int item) {
  static const std::string params = HighlightParams();
  return t.cells[17 + item - 1][27].bg == params;
}

// Whether two terminals look the same: glyphs and colours, a blank's foreground and blink aside
// (they do not show, and depend on the order the cells were painted in).
bool SameScreen(const TerminalEmulator& a, const TerminalEmulator& b) {
  for (int row = 0; row < kScreenRows; ++row)
    for (int column = 0; column < kScreenColumns; ++column) {
      const EmulatedCell& x = a.cells[row][column];
      const EmulatedCell& y = b.cells[row][column];
      bool blank = x.glyph == " " && y.glyph == " ";
      if (x.glyph != y.glyph || x.bg != y.bg || (!blank && (x.fg != y.fg || x.blink != y.blink)))
        return false;
    }
  return true;
}

// Whether the program sits in poll without a fade step's short timeout: it waits for a key.
// Returns false too when the state cannot be read.
bool WaitsForAKey(pid_t pid, bool& readable) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string line;
  readable = static_cast<bool>(std::getline(in, line));
  if (!readable) return false;
  std::istringstream fields(line);
  long number = -1;
  std::string fds, nfds, timeout;
  fields >> number >> fds >> nfds >> timeout;
  if (number != 7 || timeout.empty()) return false;  // poll(2) on x86-64
  int ms = static_cast<int>(static_cast<unsigned>(std::stoul(timeout, nullptr, 16)));
  return ms < 0 || ms > 1000;
}

struct Figures {
  double title_ms = -1, title_settled_ms = -1, title_bound_ms = -1;
  double transition_ms = -1, complete_ms = -1, bound_ms = -1, highlight_ms = -1;
  size_t full_draw = 0;
  bool menu_same = false, final_same = false, syscall_readable = false;
  TerminalEmulator title, menu, final_screen;
};

size_t FullDraw(LinkReader& link, pid_t pid) {
  (void)pid;
  struct winsize size = {25, 81, 0, 0};
  if (ioctl(link.master, TIOCSWINSZ, &size) != 0) throw std::runtime_error("resize failed");
  link.RunUntilQuiet(600, NowMs() + 30000);
  link.bytes = 0;
  size.ws_col = 80;
  if (ioctl(link.master, TIOCSWINSZ, &size) != 0) throw std::runtime_error("resize failed");
  link.RunUntilQuiet(600, NowMs() + 30000);
  return link.bytes;
}

Figures Measure(const std::string& dir, double bit_per_s, bool answers, const Figures* reference) {
  Figures f;
  LinkReader link;
  double launched = NowMs();
  pid_t pid = LaunchInPty(dir, "xterm-256color", "truecolor", link.master);
  link.bytes_per_s = bit_per_s / kBitsPerByte;
  link.answers = answers;
  link.credit_at_ms = NowMs();
  link.Run(
      [&] {
        if (reference && f.title_ms < 0 && SameScreen(link.screen, reference->title))
          f.title_ms = NowMs() - launched;
        return f.title_settled_ms >= 0 && (f.title_ms >= 0 || !reference);
      },
      launched + 60000,
      [&] {
        if (f.title_settled_ms < 0 && WaitsForAKey(pid, f.syscall_readable))
          f.title_settled_ms = NowMs() - launched;
      });
  link.RunUntilQuiet(2500, NowMs() + 60000);  // the title, complete on the terminal
  if (!reference) f.title_ms = link.last_byte_ms - launched;
  f.title = link.screen;

  double key_sent = NowMs();
  link.Send("\r\x1b[B");  // leaves the title; the Down moves the highlight once the menu reads it
  bool fading = false;
  link.Run(
      [&] {
        if (f.transition_ms < 0) return false;
        return reference ? SameScreen(link.screen, reference->menu) : Highlighted(link.screen, 2);
      },
      key_sent + 60000,
      [&] {
        if (f.transition_ms >= 0) return;
        bool waits = WaitsForAKey(pid, f.syscall_readable);
        if (!waits) fading = true;
        if (waits && fading) f.transition_ms = NowMs() - key_sent;
      });
  f.complete_ms = NowMs() - key_sent;
  link.RunUntilQuiet(1000, NowMs() + 30000);
  f.menu = link.screen;
  f.menu_same = reference == nullptr || SameScreen(link.screen, reference->menu);

  f.full_draw = FullDraw(link, pid);
  f.bound_ms =
      f.transition_ms + (bit_per_s > 0 ? f.full_draw * kBitsPerByte * 1000 / bit_per_s : 0) + 100;
  f.title_bound_ms = f.bound_ms - f.transition_ms + f.title_settled_ms;

  double down_sent = NowMs();
  link.Send("\x1b[B");
  if (link.Run([&] { return Highlighted(link.screen, 3); }, down_sent + 10000))
    f.highlight_ms = NowMs() - down_sent;
  link.RunUntilQuiet(1000, NowMs() + 30000);

  link.Send("\x1b");  // the exit: fades, then the credits
  link.Run([] { return false; }, NowMs() + 60000);
  int status = 0;
  waitpid(pid, &status, 0);
  close(link.master);
  f.final_screen = link.screen;
  f.final_same = reference == nullptr || SameScreen(link.screen, reference->final_screen);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the program did not end normally");
  return f;
}

void Print(const char* label, const Figures& f) {
  if (!f.syscall_readable)
    std::printf("%-24s (cannot read /proc/PID/syscall: transition not measured)\n", label);
  std::printf(
      "%-24s transition %7.1f ms (limit %.1f), complete %7.1f ms (bound %7.1f), "
      "full draw %zu bytes\n",
      label, f.transition_ms, 1.01 * 3750, f.complete_ms, f.bound_ms, f.full_draw);
  std::printf("%-24s title %7.1f ms (bound %7.1f)\n", label, f.title_ms, f.title_bound_ms);
  std::printf("%-24s highlight after Down %6.1f ms; menu %s, final screen %s the unthrottled run\n",
              label, f.highlight_ms, f.menu_same ? "same as" : "DIFFERS from",
              f.final_same ? "same as" : "DIFFERS from");
}

}  // namespace

int main() {
  return InProgramDirectory("bench_link", [](const std::string& dir) {
    Figures reference = Measure(dir, 0, true, nullptr);
    Print("unthrottled", reference);
    for (double rate : {9600.0, 56000.0, 1000000.0}) {
      std::string label = std::to_string(static_cast<int>(rate)) + " bit/s";
      Print(label.c_str(), Measure(dir, rate, true, &reference));
    }
    for (double rate : {9600.0, 56000.0, 1000000.0}) {
      std::string label = std::to_string(static_cast<int>(rate)) + " bit/s, silent";
      Print(label.c_str(), Measure(dir, rate, false, &reference));
    }
    return 0;
  });
}
