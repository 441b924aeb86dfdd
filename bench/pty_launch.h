// Starts ./qel.exe of a directory in a fresh 80x25 pseudo-terminal, for the benchmarks that drive
// the real program through its terminal.
#pragma once

#include <pty.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

// Runs the program in `dir` with TERM set to `term` and COLORTERM to `colorterm` (unset when
// null). Returns its pid and sets `master` to the side of the pseudo-terminal held here.
inline pid_t LaunchInPty(const std::string& dir, const char* term, const char* colorterm,
                         int& master) {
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
    execl("./qel.exe", "./qel.exe", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}
