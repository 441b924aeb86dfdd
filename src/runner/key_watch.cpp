#include "runner/key_watch.h"

#include <errno.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include <string>

#include "runner/system_calls.h"

#if !defined(__linux__)
bool KeyWatch::Start(int) {
  errno = ENOSYS;  // no inotify: the door relays instead
  return false;
}

bool KeyWatch::Take() {
  return false;
}
#else
bool KeyWatch::Start(int terminal_fd) {
  fd_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd_) return false;
  // The descriptor's link in /proc leads to the terminal's own device file, whatever its name.
  std::string path = "/proc/self/fd/" + std::to_string(terminal_fd);
  if (inotify_add_watch(fd_.Get(), path.c_str(), IN_ACCESS) < 0) {
    int saved = errno;
    fd_.Reset();
    errno = saved;
    return false;
  }
  return true;
}

bool KeyWatch::Take() {
  bool read_seen = false;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = read(fd_.Get(), buffer, sizeof buffer);
    if (n > 0) {
      read_seen = true;  // IN_ACCESS, or IN_Q_OVERFLOW after very many: a read either way
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) ThrowErrno("reading the terminal's watch");
    return read_seen;  // all taken
  }
}
#endif
