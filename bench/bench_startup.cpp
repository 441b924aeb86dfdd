// Start-up cost of the real program: from exec to the first fade step, in a pseudo-terminal.
// The first fade step is the first thing the terminal receives after the console's opening frame
// (the extraction of the screens lies between the two). Figures: wall time from fork, and the CPU
// time the process has used by then (/proc/PID/schedstat, nanoseconds), split at the opening
// frame; median and best of a number of runs. `qel.exe --version` alone gives the cost of exec
// and loading (its CPU time from wait4, in the kernel's accounting steps).
//   bench_startup build/qel.exe
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless_console.h"
#include "pty_launch.h"
#include "shell/extract_screens.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 40;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Nanoseconds the process has run on a CPU, or -1.
double CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  if (!(in >> ns)) return -1;
  return double(ns) / 1e6;
}

struct Sample {
  double wall_ms = -1, cpu_ms = -1;  // at the first fade step
};

// One run: waits for the second write that reaches the terminal, then ends the program.
Sample StartOnce(const std::string& dir) {
  Clock::time_point start = Clock::now();
  int master = -1;
  pid_t pid = LaunchInPty(dir, "xterm-256color", nullptr, master);
  Sample sample;
  int writes = 0;
  Clock::time_point deadline = start + std::chrono::seconds(5);
  while (writes < 2 && Clock::now() < deadline) {
    struct pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[65536];
    if (read(master, buffer, sizeof buffer) <= 0) break;
    // Output that arrives in one read came in one write: the console sends a frame at once.
    if (++writes == 2) {
      sample.wall_ms = Ms(Clock::now() - start);
      // The count of a running task lags; a few milliseconds on, the program sleeps between two
      // fade steps and its count is complete.
      usleep(3000);
      sample.cpu_ms = CpuMs(pid);
    }
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return sample;
}

// fork, exec `qel.exe --version` with its output thrown away, wait; the wall time, and in `cpu_ms`
// the CPU time the child used.
double VersionOnce(const std::string& dir, double& cpu_ms) {
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(126);
    execl("./qel.exe", "./qel.exe", "--version", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  double wall = Ms(Clock::now() - start);
  cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1;
}

// The extraction alone, in this process on a headless console: copy, decoding, checks, removal.
double ExtractionOnce(const std::string& dir) {
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  HeadlessConsole console;
  Clock::time_point start = Clock::now();
  double ms = -1;
  try {
    ExtractScreens();
    ms = Ms(Clock::now() - start);
    DeleteScreenFile();
  } catch (const ProgramExit& e) {
    std::fprintf(stderr, "bench_startup: the extraction failed: %s", e.report.c_str());
  }
  std::filesystem::current_path(before);
  return ms;
}

void Print(const char* what, std::vector<double> values) {
  values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
  if (values.empty()) {
    std::printf("%-44s no figure\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  std::printf("%-44s median %6.3f ms  best %6.3f ms  (%zu runs)\n", what, values[values.size() / 2],
              values.front(), values.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bench_startup QEL.EXE\n", stderr);
    return 2;
  }
  char pattern[] = "/tmp/qel-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string dir = pattern;
  std::error_code error;
  std::filesystem::copy_file(argv[1], dir + "/qel.exe", error);
  if (error) {
    std::fprintf(stderr, "bench_startup: cannot copy %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  std::vector<double> wall, cpu, extraction, version, version_cpu;
  for (int k = 0; k < kRuns; ++k) {
    Sample s = StartOnce(dir);
    wall.push_back(s.wall_ms);
    cpu.push_back(s.cpu_ms);
    extraction.push_back(ExtractionOnce(dir));
    double version_cpu_ms = -1;
    version.push_back(VersionOnce(dir, version_cpu_ms));
    version_cpu.push_back(version_cpu_ms);
  }
  Print("fork to the first fade step, wall time", wall);
  Print("exec to the first fade step, CPU time", cpu);
  Print("  the extraction of the screens, in-process", extraction);
  Print("qel.exe --version (exec, loading), wall", version);
  Print("qel.exe --version (exec, loading), CPU", version_cpu);
  std::filesystem::remove_all(dir, error);
  return 0;
}
