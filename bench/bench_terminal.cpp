// The real program in a pseudo-terminal, in each colour mode: how long the title-to-menu
// transition (two fades of 75 pauses of 25 ms, nominally 3,750 ms) really takes, how many bytes a
// fade step and a full screen draw send, and how much CPU the program uses while it waits at the
// menu. Runs a copy of build/qel.exe (which carries its screens) in a fresh directory; run from
// anywhere: build/bench/bench_terminal.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "pty_launch.h"
#include "support/clock_ms.h"

namespace {

struct Run {
  pid_t pid;
  int master;           // the terminal's side held by the benchmark
  double last_byte_ms;  // when the program last wrote
  size_t bytes;         // written since the counter was last cleared
  size_t bursts;        // writes separated by more than 5 ms, roughly the frames
};

// Reads what the program writes until it has been quiet for `quiet_ms`.
void ReadUntilQuiet(Run& run, double quiet_ms) {
  char buffer[65536];
  double last = NowMs();
  for (;;) {
    double wait = last + quiet_ms - NowMs();
    if (wait <= 0) return;
    struct pollfd fd = {run.master, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(wait) + 1);
    if (ready < 0) throw std::runtime_error("poll failed");
    if (ready == 0) continue;
    ssize_t n = read(run.master, buffer, sizeof buffer);
    if (n <= 0) return;  // the program has gone
    double now = NowMs();
    if (now - run.last_byte_ms > 5) ++run.bursts;
    run.bytes += static_cast<size_t>(n);
    run.last_byte_ms = last = now;
  }
}

void Send(Run& run, const char* bytes) {
  size_t length = std::strlen(bytes);
  if (write(run.master, bytes, length) != static_cast<ssize_t>(length))
    throw std::runtime_error("write to the terminal failed");
}

void Resize(Run& run, int columns) {
  struct winsize size = {25, static_cast<unsigned short>(columns), 0, 0};
  if (ioctl(run.master, TIOCSWINSZ, &size) != 0) throw std::runtime_error("resize failed");
}

Run Start(const std::string& dir, const char* term, const char* colorterm) {
  Run run{};
  run.pid = LaunchInPty(dir, term, colorterm, run.master);
  run.last_byte_ms = NowMs();
  return run;
}

// The transition ends when the menu's fade-in is complete and the menu reads its first key: a
// Down typed together with the key for the title moves the highlight then, and that is the last
// thing written. Fade steps that change nothing visible write nothing, so a quiet spell of 1.5 s
// (far longer than any such run of steps) marks the end.
void Measure(const std::string& dir, const char* label, const char* term, const char* colorterm) {
  Run run = Start(dir, term, colorterm);
  ReadUntilQuiet(run, 2500);  // longer than the first fade-out, which writes nothing

  run.bytes = run.bursts = 0;
  double key_sent = NowMs();
  Send(run, "\r\x1b[B");
  ReadUntilQuiet(run, 1500);
  double transition = run.last_byte_ms - key_sent;
  double per_step = run.bytes / 150.0;
  size_t bursts = run.bursts;

  double cpu_before = ProcessCpuMs(run.pid);
  double idle_start = NowMs();
  ReadUntilQuiet(run, 3000);
  double idle_cpu = ProcessCpuMs(run.pid) - cpu_before;
  double idle_ms = NowMs() - idle_start;

  Resize(run, 81);  // each resize repaints the whole screen
  ReadUntilQuiet(run, 300);
  run.bytes = 0;
  Resize(run, 80);
  ReadUntilQuiet(run, 300);
  size_t full_draw = run.bytes;

  Send(run, "\x1b");
  ReadUntilQuiet(run, 6000);
  int status = 0;
  waitpid(run.pid, &status, 0);
  close(run.master);
  std::printf("%-10s transition %7.1f ms (nominal 3750, %+.2f %%), %zu frames\n", label, transition,
              (transition - 3750) / 37.5, bursts);
  std::printf("%-10s bytes per fade step %8.0f, per full screen draw %zu\n", label, per_step,
              full_draw);
  std::printf("%-10s CPU while idle at the menu: %.1f ms over %.0f ms; exit status %d\n", label,
              idle_cpu, idle_ms, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

}  // namespace

int main() {
  return InProgramDirectory("bench_terminal", [](const std::string& dir) {
    Measure(dir, "truecolor", "xterm-256color", "truecolor");
    Measure(dir, "256", "xterm-256color", nullptr);
    Measure(dir, "16", "xterm", nullptr);
    return 0;
  });
}
