#include "dos/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

[[noreturn]] void FailWithErrno(CodeLocation where, bool writing) {
  RunError(DosErrorFromErrno(errno, writing), where);
}

int OpenOrFail(const char* name, int flags, CodeLocation where) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailWithErrno(where, (flags & O_ACCMODE) != O_RDONLY);
  return fd;
}

// Writes all of `count` bytes at `offset` (or at the file position when offset < 0); a short
// write that stops without an errno means the disk is full.
void WriteAllOrFail(int fd, const char* bytes, size_t count, int64_t offset, CodeLocation where) {
  while (count > 0) {
    ssize_t n = offset >= 0 ? ::pwrite(fd, bytes, count, offset) : ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailWithErrno(where, true);
    if (n == 0) RunError(kErrorDiskWrite, where);
    bytes += n;
    count -= static_cast<size_t>(n);
    if (offset >= 0) offset += n;
  }
}

}  // namespace

void OpenRecordFile(RecordFile& file, const char* name, uint32_t record_size, FileAccess access,
                    CodeLocation where) {
  file.fd = OpenOrFail(name, access == FileAccess::kReadWrite ? O_RDWR : O_RDONLY, where);
  file.record_size = record_size;
  file.position = 0;
}

void CreateRecordFile(RecordFile& file, const char* name, uint32_t record_size,
                      CodeLocation where) {
  file.fd = OpenOrFail(name, O_RDWR | O_CREAT | O_TRUNC, where);
  file.record_size = record_size;
  file.position = 0;
}

void SeekRecord(RecordFile& file, int64_t record, CodeLocation where) {
  (void)where;  // positioning itself cannot fail; the next read or write is checked
  file.position = record;
}

void ReadRecord(RecordFile& file, void* buffer, CodeLocation where) {
  size_t got = 0;
  if (file.position >= 0) {
    char* out = static_cast<char*>(buffer);
    int64_t offset = file.position * file.record_size;
    while (got < file.record_size) {
      ssize_t n = ::pread(file.fd, out + got, file.record_size - got, offset + got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailWithErrno(where, false);
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
  }
  if (got < file.record_size) RunError(kErrorDiskRead, where);
  ++file.position;
}

void WriteRecord(RecordFile& file, const void* buffer, CodeLocation where) {
  if (file.position < 0) RunError(kErrorDiskWrite, where);
  WriteAllOrFail(file.fd, static_cast<const char*>(buffer), file.record_size,
                 file.position * file.record_size, where);
  ++file.position;
}

int64_t RecordFileSize(RecordFile& file, CodeLocation where) {
  struct stat st;
  if (::fstat(file.fd, &st) != 0) FailWithErrno(where, false);
  return st.st_size / file.record_size;
}

void CloseRecordFile(RecordFile& file, CodeLocation where) {
  int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) FailWithErrno(where, true);
}

void EraseFile(const char* name, CodeLocation where) {
  if (::unlink(name) != 0) FailWithErrno(where, true);
}

void CreateTextFile(TextFile& file, const char* name, CodeLocation where) {
  file.fd = OpenOrFail(name, O_WRONLY | O_CREAT | O_TRUNC, where);
  file.used = 0;
}

void WriteText(TextFile& file, const void* bytes, size_t count, CodeLocation where) {
  const char* in = static_cast<const char*>(bytes);
  while (count > 0) {
    if (file.used == sizeof file.buffer) {
      WriteAllOrFail(file.fd, file.buffer, file.used, -1, where);
      file.used = 0;
    }
    size_t take = std::min(count, sizeof file.buffer - file.used);
    std::memcpy(file.buffer + file.used, in, take);
    file.used += take;
    in += take;
    count -= take;
  }
}

void WriteText(TextFile& file, char byte, CodeLocation where) { WriteText(file, &byte, 1, where); }

void CloseTextFile(TextFile& file, CodeLocation where) {
  WriteAllOrFail(file.fd, file.buffer, file.used, -1, where);
  file.used = 0;
  int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) FailWithErrno(where, true);
}
