// DOS-style file services: files of fixed-size records and write-only text files, every
// operation checked at once. A failure ends the program with a run-time error report
// (dos/run_error.h) naming the call site's location; nothing here returns an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dos/os_file.h"
#include "dos/run_error.h"

enum class FileAccess { kReadWrite, kReadOnly };

struct RecordFile {
  OsFile fd = kNoFile;
  uint32_t record_size = 0;  // bytes
  int64_t position = 0;      // record number of the next read or write; may be negative
};

// Opens an existing file. DOS opens record files for reading and writing even where they are
// only read, so a file the user may not write fails with error 5.
void OpenRecordFile(RecordFile& file, const char* name, uint32_t record_size, FileAccess access,
                    CodeLocation where);
// Creates a file afresh (OsCreateFresh, dos/os_file.h): a link, FIFO or stale file under the name
// is replaced, never followed or opened. A directory or a read-only file there fails with error 5,
// as an existing file DOS may not overwrite does.
void CreateRecordFile(RecordFile& file, const char* name, uint32_t record_size, CodeLocation where);
// Positions at `record`. A position before the start is not refused: the next read there
// delivers nothing and fails with error 100.
void SeekRecord(RecordFile& file, int64_t record, CodeLocation where);
// Reads one whole record; fewer bytes than a record fail with error 100.
void ReadRecord(RecordFile& file, void* buffer, CodeLocation where);
// Reads `count` whole records in one go: what ReadRecord `count` times would read, and the same
// error 100 when the file ends before them.
void ReadRecords(RecordFile& file, void* buffer, int64_t count, CodeLocation where);
// Writes one whole record; a write that stores less fails with error 101.
void WriteRecord(RecordFile& file, const void* buffer, CodeLocation where);
void WriteRecords(RecordFile& file, const void* buffer, int64_t count, CodeLocation where);
// The file's size in whole records.
int64_t RecordFileSize(RecordFile& file, CodeLocation where);
void CloseRecordFile(RecordFile& file, CodeLocation where);

// Deletes the file; a temporary file of this process is no longer one (dos/temp_files.h).
void EraseFile(const char* name, CodeLocation where);

// A text file that is only written, buffered like the DOS run-time's text files (128 bytes). It is
// written under a temporary name beside its own (the name with its last character made '$') and
// takes its own name only when it is closed, by a rename: a link under the name is replaced, not
// followed, and a failed write leaves an earlier file of that name as it was.
struct TextFile {
  OsFile fd = kNoFile;
  size_t used = 0;
  char buffer[128];
  std::string name, temp_name;
  CodeLocation created_at{0, 0};  // failures to take the name are the create's
};

// Fails at once, with `where`, when the name may not be overwritten (a directory, a read-only
// file: error 5), then creates the temporary file afresh.
void CreateTextFile(TextFile& file, const char* name, CodeLocation where);
// Writes `count` bytes exactly as given. A failure is reported by the write that hands the
// buffer to the disk, with `where`.
void WriteText(TextFile& file, const void* bytes, size_t count, CodeLocation where);
void WriteText(TextFile& file, char byte, CodeLocation where);
// Hands what is buffered to the disk, syncs and closes (a failure of any is reported with
// `where`), then renames the file over its own name (a failure reported with the create's site).
// On a failure the temporary file is removed before the program ends.
void CloseTextFile(TextFile& file, CodeLocation where);
