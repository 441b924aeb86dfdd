// The operating system's file calls under the DOS-style files and streams, each failure given as
// the DOS error code a run-time error report prints (0: success). One implementation per system,
// chosen by the build: os_file_posix.cpp, os_file_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

using OsFile = intptr_t;  // a file descriptor, or a Windows file handle
constexpr OsFile kNoFile = -1;

enum class OsAccess { kRead, kWrite, kReadWrite };

// Opens an existing file; a FIFO planted under the name opens at once instead of waiting.
uint16_t OsOpen(const char* name, OsAccess access, OsFile& file);

// 0 when `name` may be replaced the way DOS would let it be overwritten: nothing there, or
// anything but a directory and a regular file the process may not write (error 5 for those).
uint16_t OsCheckReplaceable(const char* name);

// Creates `name` anew: whatever entry stands under the name is removed first (a file left by an
// interrupted run, a planted link or FIFO), then the file is created exclusively. An exclusive
// create never follows a link and never opens an existing file, so nothing planted can redirect
// the writes or block the open; a link planted in between makes it fail with error 5.
uint16_t OsCreateFresh(const char* name, OsAccess access, OsFile& file);

// Reads up to `count` bytes at `offset`, or at the file's position when `offset` is negative;
// `got` is 0 at the end of the file.
uint16_t OsRead(OsFile file, void* buffer, size_t count, int64_t offset, size_t& got);

// Writes all of `count` bytes at `offset`, or at the file's position when `offset` is negative. A
// write that stores nothing and reports no error means the disk is full: error 101.
uint16_t OsWrite(OsFile file, const void* bytes, size_t count, int64_t offset);

uint16_t OsSize(OsFile file, int64_t& bytes);

// Whether the file is marked read-only: nobody may write it.
uint16_t OsReadOnly(OsFile file, bool& read_only);

// Hands what the system holds of the file to the disk.
uint16_t OsSync(OsFile file);

uint16_t OsClose(OsFile file);

uint16_t OsDelete(const char* name);

// Renames `from` over `to`: an existing `to` (a link included, which is not followed) is replaced.
uint16_t OsRename(const char* from, const char* to);
