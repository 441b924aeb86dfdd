#include "dos/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/fresh_file.h"
#include "dos/temp_files.h"

namespace {

[[noreturn]] void FailWithErrno(CodeLocation where, bool writing) {
  RunError(DosErrorFromErrno(errno, writing), where);
}

int OpenOrFail(const char* name, int flags, CodeLocation where) {
  int fd;
  do {
    // O_NONBLOCK: a FIFO planted under the name opens at once instead of waiting for a writer;
    // regular files ignore the flag.
    fd = ::open(name, flags | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailWithErrno(where, (flags & O_ACCMODE) != O_RDONLY);
  return fd;
}

// A descriptor from the fresh-file helpers, or the end of the program with their errno.
int CreatedOrFail(int fd, CodeLocation where) {
  if (fd < 0) FailWithErrno(where, true);
  return fd;
}

// Writes all of `count` bytes at `offset` (or at the file position when offset < 0). Returns 0,
// or the run-time error code of the failure; a short write that stops without an errno means the
// disk is full.
uint16_t WriteAll(int fd, const char* bytes, size_t count, int64_t offset) {
  while (count > 0) {
    ssize_t n = offset >= 0 ? ::pwrite(fd, bytes, count, offset) : ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DosErrorFromErrno(errno, true);
    if (n == 0) return kErrorDiskWrite;
    bytes += n;
    count -= static_cast<size_t>(n);
    if (offset >= 0) offset += n;
  }
  return 0;
}

// A text file that failed: its temporary file goes, then the program ends with the report.
[[noreturn]] void FailTextFile(TextFile& file, uint16_t code, CodeLocation where) {
  if (file.fd >= 0) ::close(file.fd);  // the report of `code` is what matters now
  file.fd = -1;
  // A temporary file that cannot be removed stays behind as any run-time error leaves its files.
  ::unlink(file.temp_name.c_str());
  ForgetTempFile(file.temp_name.c_str());
  RunError(code, where);
}

// The name of a text file's temporary copy: its own with the last character made '$'.
std::string TemporaryName(const std::string& name) {
  std::string temp = name;
  if (!temp.empty()) temp.back() = '$';
  return temp;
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
  file.fd = CreatedOrFail(OpenReplacing(name, O_RDWR), where);
  file.record_size = record_size;
  file.position = 0;
}

void SeekRecord(RecordFile& file, int64_t record, CodeLocation where) {
  (void)where;  // positioning itself cannot fail; the next read or write is checked
  file.position = record;
}

void ReadRecords(RecordFile& file, void* buffer, int64_t count, CodeLocation where) {
  const size_t want = static_cast<size_t>(count) * file.record_size;
  size_t got = 0;
  if (file.position >= 0) {
    char* out = static_cast<char*>(buffer);
    int64_t offset = file.position * file.record_size;
    while (got < want) {
      ssize_t n = ::pread(file.fd, out + got, want - got, offset + static_cast<int64_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) FailWithErrno(where, false);
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
  }
  if (got < want) RunError(kErrorDiskRead, where);
  file.position += count;
}

void ReadRecord(RecordFile& file, void* buffer, CodeLocation where) {
  ReadRecords(file, buffer, 1, where);
}

void WriteRecords(RecordFile& file, const void* buffer, int64_t count, CodeLocation where) {
  if (file.position < 0) RunError(kErrorDiskWrite, where);
  uint16_t code =
      WriteAll(file.fd, static_cast<const char*>(buffer),
               static_cast<size_t>(count) * file.record_size, file.position * file.record_size);
  if (code != 0) RunError(code, where);
  file.position += count;
}

void WriteRecord(RecordFile& file, const void* buffer, CodeLocation where) {
  WriteRecords(file, buffer, 1, where);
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
  ForgetTempFile(name);
}

void CreateTextFile(TextFile& file, const char* name, CodeLocation where) {
  file.name = name;
  file.temp_name = TemporaryName(file.name);
  file.created_at = where;
  file.used = 0;
  file.fd = -1;
  if (int refused = CheckReplaceable(name)) RunError(DosErrorFromErrno(refused, true), where);
  file.fd = CreatedOrFail(OpenFresh(file.temp_name.c_str(), O_WRONLY), where);
  NoteTempFile(file.temp_name.c_str());
}

void WriteText(TextFile& file, const void* bytes, size_t count, CodeLocation where) {
  const char* in = static_cast<const char*>(bytes);
  while (count > 0) {
    if (file.used == sizeof file.buffer) {
      if (uint16_t code = WriteAll(file.fd, file.buffer, file.used, -1))
        FailTextFile(file, code, where);
      file.used = 0;
    }
    size_t take = std::min(count, sizeof file.buffer - file.used);
    std::memcpy(file.buffer + file.used, in, take);
    file.used += take;
    in += take;
    count -= take;
  }
}

void WriteText(TextFile& file, char byte, CodeLocation where) {
  WriteText(file, &byte, 1, where);
}

// The data is on the disk before the rename makes it the file of that name, so a crash never
// leaves a named file that is cut short.
void CloseTextFile(TextFile& file, CodeLocation where) {
  if (uint16_t code = WriteAll(file.fd, file.buffer, file.used, -1))
    FailTextFile(file, code, where);
  file.used = 0;
  if (::fsync(file.fd) != 0) FailTextFile(file, DosErrorFromErrno(errno, true), where);
  int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) FailTextFile(file, DosErrorFromErrno(errno, true), where);
  if (::rename(file.temp_name.c_str(), file.name.c_str()) != 0)
    FailTextFile(file, DosErrorFromErrno(errno, true), file.created_at);
  ForgetTempFile(file.temp_name.c_str());
}
