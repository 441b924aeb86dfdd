#include "shell/extract_screens.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "console/screen.h"
#include "dos/dos_file.h"
#include "dos/error_sites.h"
#include "shell/archive_size.h"
#include "shell/explode_file.h"

namespace {

// DOS opens a record file for reading and writing, so a file marked read-only fails with
// error 5. A running program's own file cannot be opened for writing here (ETXTBSY), so it is
// opened for reading, and "marked read-only" means that nobody may write it.
void OpenExeFile(RecordFile& exe) {
  OpenRecordFile(exe, kExeFileName, 1, FileAccess::kReadOnly, site::kExeOpen);
  struct stat st;
  if (::fstat(exe.fd, &st) != 0) RunError(DosErrorFromErrno(errno, false), site::kExeOpen);
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) RunError(kErrorAccessDenied, site::kExeOpen);
}

}  // namespace

void ExtractScreens() {
  RecordFile exe, copy;
  OpenExeFile(exe);
  CreateRecordFile(copy, kArchiveCopyName, 1, site::kArchiveCopyCreate);
  // Signed arithmetic: an executable shorter than the archive gives a position before the
  // start, where the first read delivers nothing and fails with error 100.
  int32_t start = static_cast<int32_t>(RecordFileSize(exe, site::kExeSize)) - ARCHIVE_SIZE;
  SeekRecord(exe, start, site::kExeSeek);
  uint8_t byte;
  for (int32_t i = 0; i < ARCHIVE_SIZE; ++i) {
    ReadRecord(exe, &byte, site::kExeRead);
    WriteRecord(copy, &byte, site::kArchiveCopyWrite);
  }
  CloseRecordFile(exe, site::kExeClose);
  CloseRecordFile(copy, site::kArchiveCopyClose);
  ExplodeFile(kArchiveCopyName, kScreenFileName);
  EraseFile(kArchiveCopyName, site::kArchiveCopyErase);
}

void DeleteScreenFile() { EraseFile(kScreenFileName, site::kScreenFileErase); }
