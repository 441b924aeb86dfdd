#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "dos/run_lock.h"

// The lock is a name in Linux's abstract socket namespace made of the directory's device and
// inode numbers: binding it fails while another process holds it, and it goes with the process.
// Neither a lock on qel.exe (the session runner hard-links one file into many directories) nor a
// flock on the directory (the runner holds that one for its own bookkeeping) would do.
RunLock LockForRun(const char* directory) {
  struct stat st;
  if (::stat(directory, &st) != 0) return RunLock::kUnavailable;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return RunLock::kUnavailable;
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace, nothing on disk.
  int n = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                        "qel-running-in-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                        static_cast<unsigned long long>(st.st_ino));
  socklen_t length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + n);
  // The socket stays open, and so the name held, until the process ends.
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&address), length) == 0) return RunLock::kTaken;
  int err = errno;
  ::close(fd);
  return err == EADDRINUSE ? RunLock::kHeld : RunLock::kUnavailable;
}
