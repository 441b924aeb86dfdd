// Checked file and process operations the runner is built from. Every failure becomes a
// std::runtime_error naming the operation, the path and the system's reason; the entry point
// reports it.
#pragma once

#include <sys/types.h>

#include <string>

// Throws "WHAT: strerror(errno)".
[[noreturn]] void ThrowErrno(const std::string& what);

// The whole content of a file.
std::string ReadWholeFile(const std::string& path);

// Writes every byte, going on after short writes and EINTR.
void WriteAll(int fd, const std::string& bytes, const std::string& what);

// Makes the entries of a directory (new names, renames, removals) durable.
void FsyncDirectory(const std::string& dir);

// Writes DIR/NAME whole or not at all: the bytes into DIR/TEMPORARY_NAME (mode 0600), synced,
// renamed over NAME, the directory synced.
void ReplaceFileDurably(const std::string& dir, const std::string& name,
                        const std::string& temporary_name, const std::string& bytes);

// Closes a descriptor that is no longer needed; -1 is left alone.
void CloseQuietly(int& fd);

// Monotonic time in milliseconds, for deadlines.
long long MonotonicMs();

// The exit status of a waited-for process: its exit code, or 128 + the signal that ended it.
int StatusOfWait(int wait_status);
