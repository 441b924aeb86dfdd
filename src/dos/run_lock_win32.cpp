#include <windows.h>

#include <cctype>
#include <string>

#include "dos/run_lock.h"

// Windows locks no directories, so the lock is a named mutex of this session, named after the
// current directory's full path (case folded, as Windows compares names): released when the
// process ends, however it ends, and nothing is written to disk.
RunLock LockForRun() {
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(".", sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return RunLock::kNoDirectory;
  std::string name = "Local\\qel-running-in-";
  for (DWORD i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(full[i]);
    name += c == '\\' ? '/' : static_cast<char>(std::tolower(c));  // no '\' in a mutex name
  }
  // The handle stays open, and so the name held, until the process ends.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return RunLock::kUnsupported;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return RunLock::kHeld;
  }
  return RunLock::kTaken;
}
