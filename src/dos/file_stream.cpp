#include "dos/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/fresh_file.h"

void FileStream::OpenRead(const char* name) {
  Close();
  failed_ = false;
  do {
    fd_ = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  failed_ = fd_ < 0;
}

void FileStream::Create(const char* name) {
  Close();
  failed_ = false;
  fd_ = OpenReplacing(name, O_WRONLY);
  failed_ = fd_ < 0;
}

void FileStream::Read(void* buffer, size_t count) {
  if (failed_ || fd_ < 0) {
    failed_ = true;
    return;
  }
  char* out = static_cast<char*>(buffer);
  while (count > 0) {
    ssize_t n = ::read(fd_, out, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return;
    }
    out += n;
    count -= static_cast<size_t>(n);
  }
}

void FileStream::Write(const void* buffer, size_t count) {
  if (failed_ || fd_ < 0) {
    failed_ = true;
    return;
  }
  const char* in = static_cast<const char*>(buffer);
  while (count > 0) {
    ssize_t n = ::write(fd_, in, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return;
    }
    in += n;
    count -= static_cast<size_t>(n);
  }
}

int64_t FileStream::Size() {
  struct stat st;
  if (failed_ || fd_ < 0 || ::fstat(fd_, &st) != 0) {
    failed_ = true;
    return -1;
  }
  return st.st_size;
}

void FileStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}
