#include "dos/file_stream.h"

void FileStream::OpenRead(const char* name) {
  Close();
  failed_ = OsOpen(name, OsAccess::kRead, fd_) != 0;
  if (failed_) fd_ = kNoFile;
}

void FileStream::Create(const char* name) {
  Close();
  failed_ = OsCheckReplaceable(name) != 0 || OsCreateFresh(name, OsAccess::kWrite, fd_) != 0;
  if (failed_) fd_ = kNoFile;
}

void FileStream::Read(void* buffer, size_t count) {
  if (failed_ || fd_ == kNoFile) {
    failed_ = true;
    return;
  }
  char* out = static_cast<char*>(buffer);
  while (count > 0) {
    size_t n = 0;
    if (OsRead(fd_, out, count, -1, n) != 0 || n == 0) {
      failed_ = true;
      return;
    }
    out += n;
    count -= n;
  }
}

void FileStream::Write(const void* buffer, size_t count) {
  if (failed_ || fd_ == kNoFile || OsWrite(fd_, buffer, count, -1) != 0) failed_ = true;
}

int64_t FileStream::Size() {
  int64_t bytes = -1;
  if (failed_ || fd_ == kNoFile || OsSize(fd_, bytes) != 0) {
    failed_ = true;
    return -1;
  }
  return bytes;
}

void FileStream::Close() {
  if (fd_ != kNoFile) OsClose(fd_);
  fd_ = kNoFile;
}
