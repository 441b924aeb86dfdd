// The run lock on Windows: a byte-range lock far beyond the end of the program's own file. Such
// locks are enforced on reads and writes of their range only, and nobody reads there, so the lock
// hinders no reader of qel.exe; it goes with the handle when the process ends, however it ends.
#include "dos/run_lock.h"
#include "platform/windows_api.h"

namespace {

constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;  // the lock's byte lies at 2^62 and more

}  // namespace

RunLock LockForRun(const char* name) {
  HANDLE file =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return RunLock::kNoFile;
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    return RunLock::kTaken;  // the handle stays open, and so the lock held, until the end
  DWORD error = GetLastError();
  CloseHandle(file);
  return error == ERROR_LOCK_VIOLATION ? RunLock::kHeld : RunLock::kUnsupported;
}
