#include "runner/system_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

void ThrowErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + strerror(errno));
}

std::string ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) ThrowErrno("opening " + path);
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

void ReplaceFileDurably(const std::string& dir, const std::string& name,
                        const std::string& temporary_name, const std::string& bytes) {
  std::string temporary = dir + "/" + temporary_name, path = dir + "/" + name;
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) ThrowErrno("creating " + temporary);
  try {
    WriteAll(fd, bytes, "writing " + temporary);
    if (fsync(fd) != 0) ThrowErrno("syncing " + temporary);
  } catch (...) {
    close(fd);
    unlink(temporary.c_str());
    throw;
  }
  if (close(fd) != 0) ThrowErrno("closing " + temporary);
  if (rename(temporary.c_str(), path.c_str()) != 0) ThrowErrno("renaming " + temporary);
  FsyncDirectory(dir);
}

void CloseQuietly(int& fd) {
  if (fd >= 0) close(fd);  // nothing was written through these: no data can be lost here
  fd = -1;
}

long long MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int StatusOfWait(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}
