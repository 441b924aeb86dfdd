#include "dos/dos_file.h"

#include <algorithm>
#include <cstring>

#include "dos/os_file.h"
#include "dos/temp_files.h"

namespace {

// A text file that failed: its temporary file goes, then the program ends with the report.
[[noreturn]] void FailTextFile(TextFile& file, uint16_t code, CodeLocation where) {
  if (file.fd != kNoFile) OsClose(file.fd);  // the report of `code` is what matters now
  file.fd = kNoFile;
  // A temporary file that cannot be removed stays behind as any run-time error leaves its files.
  OsDelete(file.temp_name.c_str());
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
  OsAccess os_access = access == FileAccess::kReadWrite ? OsAccess::kReadWrite : OsAccess::kRead;
  if (uint16_t code = OsOpen(name, os_access, file.fd)) RunError(code, where);
  file.record_size = record_size;
  file.position = 0;
}

void CreateRecordFile(RecordFile& file, const char* name, uint32_t record_size,
                      CodeLocation where) {
  if (uint16_t refused = OsCheckReplaceable(name)) RunError(refused, where);
  if (uint16_t code = OsCreateFresh(name, OsAccess::kReadWrite, file.fd)) RunError(code, where);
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
      size_t n = 0;
      if (uint16_t code =
              OsRead(file.fd, out + got, want - got, offset + static_cast<int64_t>(got), n))
        RunError(code, where);
      if (n == 0) break;
      got += n;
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
  uint16_t code = OsWrite(file.fd, buffer, static_cast<size_t>(count) * file.record_size,
                          file.position * file.record_size);
  if (code != 0) RunError(code, where);
  file.position += count;
}

void WriteRecord(RecordFile& file, const void* buffer, CodeLocation where) {
  WriteRecords(file, buffer, 1, where);
}

int64_t RecordFileSize(RecordFile& file, CodeLocation where) {
  int64_t bytes = 0;
  if (uint16_t code = OsSize(file.fd, bytes)) RunError(code, where);
  return bytes / file.record_size;
}

void CloseRecordFile(RecordFile& file, CodeLocation where) {
  OsFile fd = file.fd;
  file.fd = kNoFile;
  if (uint16_t code = OsClose(fd)) RunError(code, where);
}

void EraseFile(const char* name, CodeLocation where) {
  if (uint16_t code = OsDelete(name)) RunError(code, where);
  ForgetTempFile(name);
}

void CreateTextFile(TextFile& file, const char* name, CodeLocation where) {
  file.name = name;
  file.temp_name = TemporaryName(file.name);
  file.created_at = where;
  file.used = 0;
  file.fd = kNoFile;
  if (uint16_t refused = OsCheckReplaceable(name)) RunError(refused, where);
  if (uint16_t code = OsCreateFresh(file.temp_name.c_str(), OsAccess::kWrite, file.fd))
    RunError(code, where);
  NoteTempFile(file.temp_name.c_str());
}

void WriteText(TextFile& file, const void* bytes, size_t count, CodeLocation where) {
  const char* in = static_cast<const char*>(bytes);
  while (count > 0) {
    if (file.used == sizeof file.buffer) {
      if (uint16_t code = OsWrite(file.fd, file.buffer, file.used, -1))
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
  if (uint16_t code = OsWrite(file.fd, file.buffer, file.used, -1)) FailTextFile(file, code, where);
  file.used = 0;
  if (uint16_t code = OsSync(file.fd)) FailTextFile(file, code, where);
  OsFile fd = file.fd;
  file.fd = kNoFile;
  if (uint16_t code = OsClose(fd)) FailTextFile(file, code, where);
  if (uint16_t code = OsRename(file.temp_name.c_str(), file.name.c_str()))
    FailTextFile(file, code, file.created_at);
  ForgetTempFile(file.temp_name.c_str());
}
