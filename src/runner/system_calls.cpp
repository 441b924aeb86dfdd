#include "runner/system_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

#include "posix/monotonic_clock.h"

void ThrowErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + strerror(errno));
}

std::string ReadWholeFile(const std::string& path) {
  int fd = OpenRegularFile(path, O_RDONLY, 0);
  std::string bytes;
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      ThrowErrno("reading " + path);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  if (close(fd) != 0) ThrowErrno("closing " + path);
  return bytes;
}

int OpenRegularFile(const std::string& path, int flags, mode_t mode) {
  int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd < 0) ThrowErrno("opening " + path);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    ThrowErrno("examining " + path);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    throw std::runtime_error(path + " is not a regular file");
  }
  return fd;
}

void LockFile(int fd, int how, const std::string& path) {
  long long deadline = MonotonicMs() + kLockWaitMs;
  while (flock(fd, how | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) ThrowErrno("locking " + path);
    if (MonotonicMs() >= deadline)
      throw std::runtime_error(path + " is locked by another process for longer than " +
                               std::to_string(kLockWaitMs / 1000) + " s");
    struct timespec pause = {0, 20 * 1000000};  // 20 ms between tries
    nanosleep(&pause, nullptr);
  }
}

void WriteAll(int fd, const std::string& bytes, const std::string& what) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno(what);
    if (n == 0) {
      errno = EIO;
      ThrowErrno(what);
    }
    done += static_cast<size_t>(n);
  }
}

void FsyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("opening " + dir);
  if (fsync(fd) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    ThrowErrno("syncing " + dir);
  }
  if (close(fd) != 0) ThrowErrno("closing " + dir);
}

void WriteSyncedFile(const std::string& path, int flags, mode_t mode, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode);
  if (fd < 0) ThrowErrno("creating " + path);
  try {
    WriteAll(fd, bytes, "writing " + path);
    if (fsync(fd) != 0) ThrowErrno("syncing " + path);
  } catch (...) {
    close(fd);
    unlink(path.c_str());
    throw;
  }
  if (close(fd) != 0) {
    int saved = errno;
    unlink(path.c_str());
    errno = saved;
    ThrowErrno("closing " + path);
  }
}

void ReplaceFileDurably(const std::string& dir, const std::string& name,
                        const std::string& temporary_name, const std::string& bytes) {
  std::string temporary = dir + "/" + temporary_name, path = dir + "/" + name;
  WriteSyncedFile(temporary, O_TRUNC | O_NOFOLLOW, 0600, bytes);
  if (rename(temporary.c_str(), path.c_str()) != 0) ThrowErrno("renaming " + temporary);
  FsyncDirectory(dir);
}

void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);  // nothing was written through these: no data can be lost here
  fd = -1;
}

int StatusOfWait(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}
