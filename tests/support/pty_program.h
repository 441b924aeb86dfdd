// Starts ./qel.exe of a directory on a fresh 80x25 pseudo-terminal as a 24-bit colour xterm, for
// the tests that drive the real program through its terminal.
#pragma once

#include <pty.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

// Returns the program's pid (-1 when forkpty failed) and sets `master` to the side held here.
inline pid_t StartInPty(const std::string& dir, int& master) {
  struct winsize size = {25, 80, 0, 0};
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    execl("./qel.exe", "./qel.exe", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}
