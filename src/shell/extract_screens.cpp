#include "shell/extract_screens.h"

#include <algorithm>
#include <cstdint>

#include "console/screen.h"
#include "dos/dos_file.h"
#include "dos/error_sites.h"
#include "dos/temp_files.h"
#include "shell/archive_size.h"
#include "shell/explode_file.h"

namespace {

// DOS opens a record file for reading and writing, so a file marked read-only fails with
// error 5. A running program's own file cannot be opened for writing here (Linux refuses with
// ETXTBSY, Windows with a sharing violation), so it is opened for reading, and "marked read-only"
// means that nobody may write it.
void OpenExeFile(RecordFile& exe) {
  OpenRecordFile(exe, kExeFileName, 1, FileAccess::kReadOnly, site::kExeOpen);
  bool read_only = false;
  if (uint16_t code = OsReadOnly(exe.fd, read_only)) RunError(code, site::kExeOpen);
  if (read_only) RunError(kErrorAccessDenied, site::kExeOpen);
}

// Copies the archive's bytes in pieces of a few kilobytes: the bytes, the results and the error
// codes of a copy one byte record at a time, in a handful of system calls.
void CopyArchive(RecordFile& exe, RecordFile& copy) {
  uint8_t piece[4096];
  for (int32_t done = 0; done < ARCHIVE_SIZE;) {
    int32_t n = std::min<int32_t>(ARCHIVE_SIZE - done, sizeof piece);
    ReadRecords(exe, piece, n, site::kExeRead);
    WriteRecords(copy, piece, n, site::kArchiveCopyWrite);
    done += n;
  }
}

// A start-up whose decoding failed must stop before anything is shown, or a visitor would fill in
// pages that are not there and lose the answers at the first missing screen. Decoding must have
// stopped at the end-of-stream code with every write stored and exactly the twelve screens
// decoded; otherwise the screen file goes and the program ends with 101 for a write that failed
// (a full disk) or 100 for an archive that is damaged or short (the run-time error removes the
// temporary files during the start-up). A screen file that could not be created at all is left to
// its opening, which reports why.
void CheckDecodedScreens(int16_t result) {
  if (result == kExplodeNoDestination) return;
  if (result == kExplodeNoSource) RunError(kErrorDiskRead, site::kArchiveDecode);
  const int64_t screens_size = int64_t{kScreenCount} * SCREEN_RECORD_SIZE;
  uint16_t code = 0;
  if (LastExplode.write_failed)
    code = kErrorDiskWrite;
  else if (result != 0 || !LastExplode.end_met || LastExplode.written != screens_size)
    code = kErrorDiskRead;
  if (code == 0) return;
  RunError(code, code == kErrorDiskWrite ? site::kScreenFileWrite : site::kArchiveDecode);
}

}  // namespace

void ExtractScreens() {
  RecordFile exe, copy;
  SetErrorsRemoveTempFiles(true);  // a failed start-up leaves nothing behind
  OpenExeFile(exe);
  CreateRecordFile(copy, kArchiveCopyName, 1, site::kArchiveCopyCreate);
  NoteTempFile(kArchiveCopyName);
  // Signed arithmetic: an executable shorter than the archive gives a position before the
  // start, where the first read delivers nothing and fails with error 100.
  int32_t start = static_cast<int32_t>(RecordFileSize(exe, site::kExeSize)) - ARCHIVE_SIZE;
  SeekRecord(exe, start, site::kExeSeek);
  CopyArchive(exe, copy);
  CloseRecordFile(exe, site::kExeClose);
  CloseRecordFile(copy, site::kArchiveCopyClose);
  // Noted before the decoding creates it, so that a crash signal while it is written (a file
  // size limit) removes it too; the creation replaces whatever stands there anyway.
  NoteTempFile(kScreenFileName);
  int16_t result = ExplodeFile(kArchiveCopyName, kScreenFileName);
  if (result == kExplodeNoSource || result == kExplodeNoDestination)
    ForgetTempFile(kScreenFileName);
  EraseFile(kArchiveCopyName, site::kArchiveCopyErase);
  CheckDecodedScreens(result);
  SetErrorsRemoveTempFiles(false);
}

void DeleteScreenFile() {
  EraseFile(kScreenFileName, site::kScreenFileErase);
}
