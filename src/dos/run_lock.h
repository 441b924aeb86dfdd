// One running copy per directory: two copies would share the temporary files, and the first to
// leave would delete the other's screen file.
#pragma once

enum class RunLock {
  kTaken,        // this process holds the lock until it ends
  kHeld,         // another running process holds it
  kUnavailable,  // the directory cannot be looked at, or no lock can be had: run unguarded
};

// Takes an exclusive lock that stands for `directory` for the rest of the process, without
// waiting: the directory itself, not qel.exe, since copies in different directories may share one
// qel.exe file through hard links. The lock writes nothing to disk and goes with the process
// however it ends, a kill included, so a copy that was killed never holds the directory. One
// implementation per system: run_lock_posix.cpp, run_lock_win32.cpp.
RunLock LockForRun(const char* directory);
