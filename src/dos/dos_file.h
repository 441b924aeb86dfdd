// DOS-style file services: files of fixed-size records and write-only text files, every
// operation checked at once. A failure ends the program with a run-time error report
// (dos/run_error.h) naming the call site's location; nothing here returns an error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/run_error.h"

enum class FileAccess { kReadWrite, kReadOnly };

struct RecordFile {
  int fd = -1;
  uint32_t record_size = 0;  // bytes
  int64_t position = 0;      // record number of the next read or write; may be negative
};

// Opens an existing file. DOS opens record files for reading and writing even where they are
// only read, so a file the user may not write fails with error 5.
void OpenRecordFile(RecordFile& file, const char* name, uint32_t record_size, FileAccess access,
                    CodeLocation where);
// Creates a file, or empties an existing one.
void CreateRecordFile(RecordFile& file, const char* name, uint32_t record_size, CodeLocation where);
// Positions at `record`. A position before the start is not refused: the next read there
// delivers nothing and fails with error 100.
void SeekRecord(RecordFile& file, int64_t record, CodeLocation where);
// Reads one whole record; fewer bytes than a record fail with error 100.
void ReadRecord(RecordFile& file, void* buffer, CodeLocation where);
// Writes one whole record; a write that stores less fails with error 101.
void WriteRecord(RecordFile& file, const void* buffer, CodeLocation where);
// The file's size in whole records.
int64_t RecordFileSize(RecordFile& file, CodeLocation where);
void CloseRecordFile(RecordFile& file, CodeLocation where);

void EraseFile(const char* name, CodeLocation where);

// A text file that is only written, buffered like the DOS run-time's text files (128 bytes).
struct TextFile {
  int fd = -1;
  size_t used = 0;
  char buffer[128];
};

void CreateTextFile(TextFile& file, const char* name, CodeLocation where);
// Writes `count` bytes exactly as given. A failure is reported by the write that hands the
// buffer to the disk, with `where`.
void WriteText(TextFile& file, const void* bytes, size_t count, CodeLocation where);
void WriteText(TextFile& file, char byte, CodeLocation where);
// Hands what is buffered to the disk and closes; a failure of either is reported with `where`.
void CloseTextFile(TextFile& file, CodeLocation where);
