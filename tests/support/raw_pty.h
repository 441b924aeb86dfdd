// A fresh pseudo-terminal pair whose terminal end is in raw mode, closed again afterwards; `slave`
// is -1 when none could be had.
#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

struct RawPty {
  int master = -1, slave = -1;
  RawPty() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    struct termios modes;
    tcgetattr(slave, &modes);
    cfmakeraw(&modes);
    tcsetattr(slave, TCSANOW, &modes);
  }
  ~RawPty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  RawPty(const RawPty&) = delete;
  RawPty& operator=(const RawPty&) = delete;
  // The visitor's side goes away: the terminal end sees a hang-up.
  void HangUp() {
    close(master);
    master = -1;
  }
};
