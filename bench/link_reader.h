// The terminal's side of a pseudo-terminal as a link of a given speed: it takes the program's
// output no faster than `bytes_per_s` (leaving the rest unread in the kernel, so that the
// program feels the backpressure), feeds it to an emulated terminal, and answers each
// device-attributes request (ESC [ c) once it has taken everything sent before it, as a real
// terminal would. A link that never answers stands for a terminal that does not know the request.
#pragma once

#include <errno.h>
#include <poll.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "support/clock_ms.h"
#include "terminal/terminal_emulator.h"

struct LinkReader {
  int master = -1;
  double bytes_per_s = 0;  // 0: as fast as the program writes
  bool answers = true;     // whether device-attributes requests are answered
  TerminalEmulator screen;
  size_t bytes = 0;                     // taken since the counter was last cleared
  double last_byte_ms = 0;              // when bytes were last taken
  double credit = 0;                    // bytes the link may carry now
  double credit_at_ms = 0;              // when the credit was last topped up
  bool ended = false;                   // the program has closed the terminal
  static constexpr double kBurst = 64;  // what the link carries at once: a short burst only

  // Takes output until `done` holds, the program has ended, or `limit_ms` has passed on the clock;
  // `each` runs after every pass (for sampling). Returns whether `done` held.
  bool Run(const std::function<bool()>& done, double limit_ms,
           const std::function<void()>& each = nullptr) {
    char buffer[65536];
    while (!done()) {
      double now = NowMs();
      if (now >= limit_ms || ended) return false;
      size_t room = sizeof buffer;
      int wait_ms = static_cast<int>(std::min(limit_ms - now, 5.0)) + 1;
      if (bytes_per_s > 0) {
        credit = std::min(kBurst, credit + (now - credit_at_ms) * bytes_per_s / 1000);
        credit_at_ms = now;
        room = static_cast<size_t>(credit);
        if (room == 0) wait_ms = 1;
      }
      struct pollfd fd = {master, POLLIN, 0};
      int ready = room == 0 ? 0 : poll(&fd, 1, wait_ms);
      if (room == 0) {
        struct timespec pause = {0, 200'000};
        nanosleep(&pause, nullptr);
      }
      if (ready < 0) throw std::runtime_error("poll failed");
      if (ready > 0) Take(buffer, room);
      if (each) each();
    }
    return true;
  }

  // Takes output until nothing has come for `quiet_ms`.
  void RunUntilQuiet(double quiet_ms, double limit_ms) {
    last_byte_ms = NowMs();
    Run([&] { return NowMs() - last_byte_ms >= quiet_ms; }, limit_ms);
  }

  void Send(const std::string& keys) {
    if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("write to the terminal failed");
  }

 private:
  void Take(char* buffer, size_t room) {
    ssize_t n = read(master, buffer, room);
    if (n < 0 && errno == EAGAIN) return;  // a master made non-blocking for a writer's sake
    if (n <= 0) {
      ended = true;
      return;
    }
    if (bytes_per_s > 0) credit -= static_cast<double>(n);
    bytes += static_cast<size_t>(n);
    last_byte_ms = NowMs();
    int requests = screen.requests;
    if (!screen.Feed(std::string(buffer, static_cast<size_t>(n))))
      throw std::runtime_error("the terminal got what it cannot show: " + screen.fault);
    if (answers)
      for (; requests < screen.requests; ++requests) Send("\x1b[?62;22c");
  }
};
