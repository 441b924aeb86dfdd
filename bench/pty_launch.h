// Starts ./qel.exe of a directory in a fresh 80x25 pseudo-terminal, for the benchmarks that drive
// the real program through its terminal.
#pragma once

#include <pty.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/exec_args.h"

// Runs `args` (the program's path first) in `dir` with TERM set to `term` and COLORTERM to
// `colorterm` (unset when null) on a fresh 80x25 pseudo-terminal. Returns its pid and sets
// `master` to the side of the pseudo-terminal held here.
inline pid_t LaunchCommandInPty(const std::vector<std::string>& args, const std::string& dir,
                                const char* term, const char* colorterm, int& master) {
  struct winsize size = {25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", term, 1);
    if (colorterm)
      setenv("COLORTERM", colorterm, 1);
    else
      unsetenv("COLORTERM");
    ExecArgs(args);
  }
  return pid;
}

// Runs ./qel.exe of `dir` so.
inline pid_t LaunchInPty(const std::string& dir, const char* term, const char* colorterm,
                         int& master) {
  return LaunchCommandInPty({"./qel.exe"}, dir, term, colorterm, master);
}

// User and system CPU time of process `pid` so far, in milliseconds.
inline double ProcessCpuMs(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) throw std::runtime_error("cannot read the program's CPU time");
  char buffer[1024];
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  std::string stat(buffer, n);
  // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
  size_t pos = stat.rfind(')') + 2;
  unsigned long utime = 0, stime = 0;
  if (std::sscanf(stat.c_str() + pos, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                  &stime) != 2)
    throw std::runtime_error("unexpected /proc stat format");
  return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The resident memory of process `pid` now, in KiB (VmRSS of /proc/PID/status).
inline long ProcessRssKb(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) throw std::runtime_error("cannot read the program's memory");
  char line[256];
  long kb = -1;
  while (kb < 0 && std::fgets(line, sizeof line, f)) std::sscanf(line, "VmRSS: %ld kB", &kb);
  std::fclose(f);
  if (kb < 0) throw std::runtime_error("no VmRSS in /proc status");
  return kb;
}

// Runs `bench` with a fresh directory under /tmp holding a copy of the build's qel.exe (found
// beside the benchmark's own build/bench/ directory), then removes the directory. Returns what
// `bench` returns, or 1 (with `name` and the cause on stderr) when it throws or the directory
// cannot be made or removed.
inline int InProgramDirectory(const char* name,
                              const std::function<int(const std::string&)>& bench) {
  namespace fs = std::filesystem;
  std::string pattern_text = std::string("/tmp/qel-") + name + "-XXXXXX";
  std::string pattern = pattern_text;
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "%s: cannot make a directory under /tmp\n", name);
    return 1;
  }
  fs::path dir = pattern;
  int result = 1;
  try {
    fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    fs::copy_file(build / "qel.exe", dir / "qel.exe");
    result = bench(dir.string());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name, e.what());
    result = 1;
  }
  std::error_code error;
  fs::remove_all(dir, error);
  if (error) {
    std::fprintf(stderr, "%s: removing %s: %s\n", name, dir.c_str(), error.message().c_str());
    result = 1;
  }
  return result;
}
