#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "dos/run_lock.h"

RunLock LockForRun() {
  // The descriptor stays open, and so the lock held, until the process ends.
  int fd;
  do {
    fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return RunLock::kNoDirectory;
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return RunLock::kTaken;
  int err = errno;
  ::close(fd);
  return err == EWOULDBLOCK ? RunLock::kHeld : RunLock::kUnsupported;
}
