// One running copy per directory: two copies would share the temporary files, and the first to
// leave would delete the other's screen file.
#pragma once

enum class RunLock {
  kTaken,        // this process holds the lock until it ends
  kHeld,         // another running process holds it
  kNoDirectory,  // the current directory cannot be opened: the start-up will report its error
  kUnsupported,  // the file system keeps no locks (some network mounts): run unguarded
};

// Takes an exclusive lock on the current directory for the rest of the process, without waiting.
// The lock is on the directory, not on qel.exe: copies of the program in other directories may
// be hard links of one file, and they must not keep each other out. It writes nothing to disk
// and goes with the process however it ends, a kill included, so a copy that was killed never
// holds the directory. One implementation per system: run_lock_posix.cpp, run_lock_win32.cpp.
RunLock LockForRun();
