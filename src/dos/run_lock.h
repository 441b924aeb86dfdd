// One running copy per directory: two copies would share the temporary files, and the first to
// leave would delete the other's screen file.
#pragma once

enum class RunLock {
  kTaken,        // this process holds the lock until it ends
  kHeld,         // another running process holds it
  kNoFile,       // the file cannot be opened: the start-up will report why
  kUnsupported,  // the file system keeps no locks (some network mounts): run unguarded
};

// Takes an exclusive lock on the file `name` (the program's own) for the rest of the process,
// without waiting. The lock writes nothing to disk and goes with the process however it ends, a
// kill included, so a copy that was killed never holds the directory.
RunLock LockForRun(const char* name);
