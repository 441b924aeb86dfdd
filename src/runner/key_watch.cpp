#include "runner/key_watch.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include <string>

#include "runner/system_calls.h"

namespace {

// A terminal's access time moves only when a read comes in a later step of this many seconds.
constexpr time_t kAccessStepSeconds = 8;

long long WallMs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

}  // namespace

bool KeyWatch::StartByAccessTime(int terminal_fd) {
  fd_.Reset();
  terminal_fd_ = terminal_fd;
  access_time_ = {-1, 0};
  struct stat st;
  return fstat(terminal_fd_, &st) == 0;
}

long long KeyWatch::TakeAccessTime(long long now_ms) {
  struct stat st;
  if (fstat(terminal_fd_, &st) != 0) ThrowErrno("examining the visitor's terminal");
  if (st.st_atim.tv_sec == access_time_.tv_sec && st.st_atim.tv_nsec == access_time_.tv_nsec)
    return -1;
  access_time_ = st.st_atim;
  // Reads later in the step that the access time names leave it as it is: the latest came
  // before the step's end, which may be ahead of now.
  time_t step_end = (st.st_atim.tv_sec / kAccessStepSeconds + 1) * kAccessStepSeconds;
  long long ahead = step_end * 1000LL - WallMs();
  return now_ms + (ahead > 0 ? ahead : 0);
}

#if !defined(__linux__)
bool KeyWatch::Start(int terminal_fd) {
  return StartByAccessTime(terminal_fd);  // no inotify here
}

bool KeyWatch::AlsoWatchDirectory(const std::string&) {
  return false;
}

long long KeyWatch::Take(long long now_ms) {
  return TakeAccessTime(now_ms);
}
#else
bool KeyWatch::Start(int terminal_fd) {
  terminal_fd_ = terminal_fd;
  fd_.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd_) return StartByAccessTime(terminal_fd);
  // The descriptor's link in /proc leads to the terminal's own device file, whatever its name.
  std::string path = "/proc/self/fd/" + std::to_string(terminal_fd);
  if (inotify_add_watch(fd_.Get(), path.c_str(), IN_ACCESS) < 0) {
    return StartByAccessTime(terminal_fd);
  }
  return true;
}

bool KeyWatch::AlsoWatchDirectory(const std::string& dir) {
  if (!fd_) return false;
  directory_wd_ = inotify_add_watch(fd_.Get(), dir.c_str(), IN_CREATE | IN_MOVED_TO);
  return directory_wd_ >= 0;
}

long long KeyWatch::Take(long long now_ms) {
  if (!fd_) return TakeAccessTime(now_ms);
  bool read_seen = false;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = read(fd_.Get(), buffer, sizeof buffer);
    if (n > 0) {
      for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        // IN_ACCESS, or IN_Q_OVERFLOW after very many (no watch named): a read either way.
        if ((event->mask & IN_Q_OVERFLOW) || event->wd != directory_wd_) read_seen = true;
        at += ssize_t(sizeof(struct inotify_event) + event->len);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) ThrowErrno("reading the terminal's watch");
    return read_seen ? now_ms : -1;  // all taken
  }
}
#endif
