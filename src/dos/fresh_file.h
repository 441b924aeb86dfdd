// Creating a file afresh under a name that someone else may have planted something under.
#pragma once

// Checks that `name` may be replaced the way DOS would let it be overwritten: nothing there, or
// anything but a directory and a regular file the process may not write. Returns 0, or the errno
// that refuses it (EISDIR for a directory, EACCES for a read-only file).
int CheckReplaceable(const char* name);

// Creates `name` anew with `access` (O_RDWR or O_WRONLY) and close-on-exec: whatever entry stands
// under the name is removed first (a file left by an interrupted run, a planted link or FIFO), then
// the file is created exclusively. An exclusive create never follows a link and never opens an
// existing file, so nothing planted can redirect the writes or block the open; a link planted in
// between makes it fail with EEXIST. Returns the descriptor, or -1 with errno set.
int OpenFresh(const char* name, int access);

// OpenFresh, for a name DOS would overwrite only where CheckReplaceable allows it.
int OpenReplacing(const char* name, int access);
