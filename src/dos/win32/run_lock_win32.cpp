// The run lock on Windows, where a directory takes no locks of its own: a named mutex whose name
// is the current directory's identity (its volume's serial number and its file index, the same
// for every path to it). The mutex lives while a process holds a handle to it, so it goes with
// the process however it ends, and nothing is written to disk. Its name is local to the logon
// session.
#include <cstdio>

#include "dos/run_lock.h"
#include "platform/windows_api.h"

RunLock LockForRun() {
  HANDLE directory =
      CreateFileA(".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return RunLock::kNoDirectory;
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(directory, &info) != 0;
  CloseHandle(directory);
  // Some file systems (FAT, network shares) number no files: no identity, no guard.
  if (!known || (info.nFileIndexHigh == 0 && info.nFileIndexLow == 0)) return RunLock::kUnsupported;
  char name[64];
  std::snprintf(name, sizeof name, "Local\\qel-run-%08lx-%08lx%08lx",
                static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) return RunLock::kUnsupported;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return RunLock::kHeld;
  }
  return RunLock::kTaken;  // the handle stays open, and so the mutex alive, until the end
}
