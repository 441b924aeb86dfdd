// Key-to-echo latency on a form page, in each colour mode: the real program in a pseudo-terminal
// is driven to general page 1, then letters are typed one at a time, each after the last one's
// 400 ms brightening has ended, and the time is taken from the write of the key's byte to the
// arrival of the first frame of its echo (the letter in dark grey). Also the bytes and times of
// each frame of the animation; BENCH_SHOW_FRAMES=1 prints the first key's frames. Runs a copy of
// build/qel.exe in a fresh directory; run from anywhere: build/bench/bench_key_echo.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "percentile.h"
#include "pty_launch.h"
#include "support/clock_ms.h"
#include "terminal/terminal_colors.h"
#include "vga/vga.h"

namespace {

constexpr int kKeys = 30;  // letters typed per colour mode; fewer than the 47 a box holds
constexpr double kKeySpacingMs = 700;  // from one key to the next: the 400 ms echo and a margin
constexpr double kFrameGapMs = 5;      // output separated by more than this starts a new frame

struct Frame {
  double arrived_ms;  // of its first byte
  std::string bytes;
};

struct Program {
  pid_t pid = -1;
  int master = -1;  // the pseudo-terminal's side held here
};

Program Launch(const std::string& dir, const char* term, const char* colorterm) {
  Program program;
  program.pid = LaunchInPty(dir, term, colorterm, program.master);
  return program;
}

void Write(const Program& program, const std::string& bytes);

// Answers each device-attributes request (ESC [ c) in the `fresh` bytes just added to `frame`, as
// a terminal does once it has taken what came before: the program paces its frames by these
// answers, and a terminal that never answers is taken for a slow link whose passing frames are
// left out. A request cut between two reads is found by looking two bytes back.
void AnswerRequests(const Program& program, const std::string& frame, size_t fresh) {
  size_t from = frame.size() - fresh;
  from = from >= 2 ? from - 2 : 0;
  for (size_t at = frame.find("\x1b[c", from); at != std::string::npos;
       at = frame.find("\x1b[c", at + 1))
    Write(program, "\x1b[?1;2c");
}

// Collects the program's output as frames, until `until_ms` or, with `quiet_ms` > 0, until
// nothing has come for that long.
std::vector<Frame> Collect(const Program& program, double until_ms, double quiet_ms) {
  std::vector<Frame> frames;
  double last = NowMs();
  char buffer[65536];
  for (;;) {
    double now = NowMs();
    double end = quiet_ms > 0 ? last + quiet_ms : until_ms;
    if (now >= end) return frames;
    struct pollfd fd = {program.master, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(end - now) + 1);
    if (ready < 0) throw std::runtime_error("poll failed");
    if (ready == 0) continue;
    ssize_t n = read(program.master, buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error("the program ended early");
    now = NowMs();
    if (frames.empty() || now - last > kFrameGapMs) frames.push_back({now, ""});
    frames.back().bytes.append(buffer, static_cast<size_t>(n));
    last = now;
    AnswerRequests(program, frames.back().bytes, static_cast<size_t>(n));
  }
}

void Write(const Program& program, const std::string& bytes) {
  if (write(program.master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write to the terminal failed");
}

// The SGR parameters that give dark grey (text colour 8) in `mode`, from the adapter's palette.
std::string DarkGreyParams(ColorMode mode) {
  const VgaAdapter vga;  // a fresh adapter holds the default palette
  Rgb grey = DacToRgb(vga.DacTable() + 3 * TextColorDacEntry(8));
  std::string params;
  AppendColorParams(params, mode, ResolveColor(mode, grey), false);
  return params;
}

// Whether `frame` sets the foreground to `params` in some SGR: the parameters stand between
// "[" or ";" and ";" or "m".
bool SetsColor(const std::string& frame, const std::string& params) {
  for (size_t at = frame.find(params); at != std::string::npos; at = frame.find(params, at + 1)) {
    size_t after = at + params.size();
    if (at > 0 && (frame[at - 1] == '[' || frame[at - 1] == ';') && after < frame.size() &&
        (frame[after] == ';' || frame[after] == 'm'))
      return true;
  }
  return false;
}

// A frame with its escapes made readable, for BENCH_SHOW_FRAMES.
std::string Visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b)
      out += "\\e";
    else if (c < 32 || c == 127)
      out += "\\x" + std::to_string(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

void Measure(const std::string& dir, const char* label, ColorMode mode, const char* term,
             const char* colorterm) {
  Program program = Launch(dir, term, colorterm);
  // The title fades in from a blank screen, which writes nothing for a while: wait long.
  Collect(program, 0, 2500);
  Write(program, "\r");  // title to menu
  Collect(program, 0, 2500);
  Write(program, "\x1b[B\x1b[B\r");  // item 3, the form: general page 1 fades in
  Collect(program, 0, 2500);

  const std::string grey = DarkGreyParams(mode);
  std::vector<double> latencies;
  std::vector<std::vector<size_t>> frame_bytes;  // [frame of the echo][key]
  std::vector<std::vector<double>> frame_at_ms;  // [frame of the echo][key], from the key's write
  for (int k = 0; k < kKeys; ++k) {
    char letter = static_cast<char>(k < 26 ? 'a' + k : 'A' + k - 26);
    double sent = NowMs();
    Write(program, std::string(1, letter));
    std::vector<Frame> frames = Collect(program, sent + kKeySpacingMs, 0);
    if (frames.empty() || frames[0].bytes.find(letter) == std::string::npos ||
        !SetsColor(frames[0].bytes, grey))
      throw std::runtime_error(std::string("no dark grey echo of '") + letter + "' in " + label);
    latencies.push_back(frames[0].arrived_ms - sent);
    if (frame_bytes.size() < frames.size()) {
      frame_bytes.resize(frames.size());
      frame_at_ms.resize(frames.size());
    }
    for (size_t f = 0; f < frames.size(); ++f) {
      frame_bytes[f].push_back(frames[f].bytes.size());
      frame_at_ms[f].push_back(frames[f].arrived_ms - sent);
    }
    if (std::getenv("BENCH_SHOW_FRAMES") && k == 0)
      for (const Frame& frame : frames) std::printf("%s\n", Visible(frame.bytes).c_str());
  }
  kill(program.pid, SIGTERM);
  int status = 0;
  waitpid(program.pid, &status, 0);
  close(program.master);

  std::printf(
      "%-10s key to first echo frame over %d keys: median %.2f ms, p90 %.2f ms, max %.2f ms\n",
      label, kKeys, Percentile(latencies, 0.5), Percentile(latencies, 0.9),
      Percentile(latencies, 1.0));
  for (size_t f = 0; f < frame_bytes.size(); ++f) {
    double bytes = 0;
    for (size_t b : frame_bytes[f]) bytes += static_cast<double>(b);
    std::printf("%-10s echo frame %zu: %.1f bytes, at +%.1f ms (median), in %zu of %d echoes\n",
                label, f + 1, bytes / static_cast<double>(frame_bytes[f].size()),
                Percentile(frame_at_ms[f], 0.5), frame_bytes[f].size(), kKeys);
  }
}

}  // namespace

int main() {
  return InProgramDirectory("bench_key_echo", [](const std::string& dir) {
    Measure(dir, "truecolor", ColorMode::kTrueColor, "xterm-256color", "truecolor");
    Measure(dir, "256", ColorMode::kPalette256, "xterm-256color", nullptr);
    Measure(dir, "16", ColorMode::kAnsi16, "xterm", nullptr);
    return 0;
  });
}
