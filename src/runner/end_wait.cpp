#include "runner/end_wait.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "posix/monotonic_clock.h"
#include "runner/runner_signals.h"
#include "runner/system_calls.h"

EndWaitEnd WaitForEndKey(int terminal, int wake_fd, int limit_ms) {
  if (limit_ms <= 0) return EndWaitEnd::kTimeUp;
  long long deadline = MonotonicMs() + limit_ms;
  EndWaitEnd end = EndWaitEnd::kTimeUp;
  for (;;) {
    long long left = deadline - MonotonicMs();
    if (left <= 0) break;
    struct pollfd fds[2] = {{terminal, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("waiting for the visitor's last key");
    }
    if (fds[1].revents & POLLIN) {
      unsigned noted = TakeRunnerSignals();
      if (noted & (kRunnerTerminate | kRunnerHangUp | kRunnerInterrupt)) {
        end = EndWaitEnd::kHangUp;
        break;
      }
    }
    if (fds[0].revents & POLLIN) {
      char key[64];
      ssize_t got = read(terminal, key, sizeof key);
      if (got > 0) {
        end = EndWaitEnd::kKey;
        break;
      }
      if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        end = EndWaitEnd::kHangUp;  // end of input or a terminal that refuses reads: gone
        break;
      }
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      end = EndWaitEnd::kHangUp;
      break;
    }
  }
  // The rest of a sequence (an arrow key's bytes) is not left for whoever reads the terminal next;
  // a terminal that is gone refuses this and needs none of it.
  if (end != EndWaitEnd::kHangUp) tcflush(terminal, TCIFLUSH);
  return end;
}
