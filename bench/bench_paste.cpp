// A paste of 1 MiB into the first box of general page 1: the real program in a pseudo-terminal
// (read as fast as it writes, device-attributes requests answered) gets the letters a-z over and
// over. The box takes 47 characters, each with its 400 ms brightening (18.8 s that the program
// must spend); keys past the type-ahead's bound are dropped as they arrive, the rest of what it
// holds once the box is full. An Enter typed when the box shows its 47 letters waits behind
// those. Figures: the time from the paste to that Enter taking effect (the next box
// highlighted), that time less the 47 animations, the program's CPU time per dropped key, its
// memory before and after the paste, and whether the box shows the first 47 letters, as with 47
// keys typed.
// Then the same paste with the Enter typed right after its last byte, while the type-ahead is full
// of letters the box has no room for: the Enter must not be lost behind them. Figure: the time
// from that Enter to its taking effect, less what the 47 animations have left to run by then.
// Runs a copy of build/qel.exe in a fresh directory; run from anywhere: build/bench/bench_paste.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "console/screen.h"
#include "form/field_page.h"
#include "link_reader.h"
#include "pty_launch.h"
#include "terminal/terminal_colors.h"
#include "vga/vga.h"

namespace {

constexpr size_t kPasteBytes = 1 << 20;
constexpr int kFieldMax = 47;
constexpr double kAnimationMs = 400;  // each typed character's two 200 ms steps

// The SGR parameters of text colour `color` under the default DAC, in 24-bit colour.
std::string ColorParams(uint8_t color) {
  const VgaAdapter vga;  // a fresh adapter holds the default palette
  std::string params;
  AppendColorParams(
      params, ColorMode::kTrueColor,
      ResolveColor(ColorMode::kTrueColor, DacToRgb(vga.DacTable() + 3 * TextColorDacEntry(color))),
      false);
  return params;
}

// `enter_after`: the Enter follows the paste at once.
int Run(const std::string& dir, bool enter_after) {
  const FieldPage* page = FindFieldPage(SCR_GENERAL1);
  const std::string light_magenta = ColorParams(13);  // the highlighted box
  LinkReader link;
  pid_t pid = LaunchInPty(dir, "xterm-256color", "truecolor", link.master);
  link.RunUntilQuiet(2500, NowMs() + 30000);
  link.Send("\r");  // title to menu
  link.RunUntilQuiet(2500, NowMs() + 30000);
  link.Send("\x1b[B\x1b[B\r");  // item 3: general page 1
  link.RunUntilQuiet(2500, NowMs() + 30000);

  std::string paste;
  for (size_t k = 0; k < kPasteBytes; ++k) paste += static_cast<char>('a' + k % 26);
  std::string box, expected = "[";
  for (int k = 0; k < kFieldMax; ++k) expected += static_cast<char>('a' + k % 26);
  expected += "]";
  auto box_text = [&] {
    box.clear();
    for (size_t k = 0; k < expected.size(); ++k)
      box += link.screen.cells[page->first_row - 1][page->box_column - 1 + k].glyph;
    return box;
  };
  if (fcntl(link.master, F_SETFL, fcntl(link.master, F_GETFL) | O_NONBLOCK) != 0)
    throw std::runtime_error("cannot make the terminal non-blocking");
  size_t sent = 0;
  double start = NowMs(), written_ms = -1, enter_ms = -1;
  if (enter_after) paste += '\r';  // in the same reads of the program as the letters before it
  double cpu_before = ProcessCpuMs(pid);
  long rss_before = ProcessRssKb(pid);
  int second_row = page->first_row + 1;
  bool done = link.Run(
      [&] {
        return enter_ms >= 0 &&
               link.screen.cells[second_row - 1][page->box_column - 1].fg == light_magenta;
      },
      start + 300000,
      [&] {
        if (sent < paste.size()) {
          ssize_t n = write(link.master, paste.data() + sent, paste.size() - sent);
          if (n > 0) sent += static_cast<size_t>(n);
          if (sent == paste.size()) written_ms = NowMs() - start;
          if (sent == paste.size() && enter_after) enter_ms = written_ms;  // its last byte
        } else if (enter_ms < 0 && box_text() == expected) {
          link.Send("\r");  // it waits behind what the type-ahead still holds
          enter_ms = NowMs() - start;
        }
      });
  double absorbed_ms = NowMs() - start;
  double cpu_ms = ProcessCpuMs(pid) - cpu_before;
  long rss_after = ProcessRssKb(pid);
  bool box_right = box_text() == expected;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(link.master);
  if (!done) {
    std::fprintf(stderr, "bench_paste: the Enter after the paste was not acted on within 300 s\n");
    return 1;
  }
  if (enter_after) {
    double animations_left = kFieldMax * kAnimationMs - enter_ms;
    std::printf(
        "paste of %zu bytes and an Enter right after it: written in %.0f ms, the Enter acted on at "
        "%.0f ms; less the animations still to run then: %.0f ms\n",
        kPasteBytes, written_ms, absorbed_ms, absorbed_ms - enter_ms - animations_left);
    std::printf("the box shows %s\n",
                box_right ? "the first 47 letters" : ("WRONG: " + box).c_str());
    return box_right ? 0 : 1;
  }
  double dropped = static_cast<double>(kPasteBytes - kFieldMax);
  std::printf(
      "paste of %zu bytes: written in %.0f ms, the box full at %.0f ms, the Enter typed then "
      "acted on at %.0f ms\n",
      kPasteBytes, written_ms, enter_ms, absorbed_ms);
  std::printf(
      "less the %d animations of %.0f ms: %.0f ms; program CPU %.0f ms, %.3f us per "
      "dropped key (an upper bound: the animations' CPU included)\n",
      kFieldMax, kAnimationMs, absorbed_ms - kFieldMax * kAnimationMs, cpu_ms,
      cpu_ms * 1000 / dropped);
  std::printf("program memory (RSS) %ld KiB before the paste, %ld KiB after it\n", rss_before,
              rss_after);
  std::printf("the box shows %s\n",
              box_right ? "the first 47 letters, as with 47 keys" : ("WRONG: " + box).c_str());
  return box_right ? 0 : 1;
}

}  // namespace

int main() {
  int empty =
      InProgramDirectory("bench_paste", [](const std::string& dir) { return Run(dir, false); });
  int full =
      InProgramDirectory("bench_paste", [](const std::string& dir) { return Run(dir, true); });
  return empty != 0 ? empty : full;
}
