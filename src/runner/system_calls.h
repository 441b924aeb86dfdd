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

// Opens a regular file without following a link and without blocking on a FIFO or a device
// planted under its name (flags: O_RDONLY, O_RDWR, ... with O_CREAT, O_APPEND as needed). Throws
// for anything that is not a regular file.
int OpenRegularFile(const std::string& path, int flags, mode_t mode);

// How long a lock held by another process is waited for before giving up.
constexpr long long kLockWaitMs = 10000;

// Takes the flock `how` (LOCK_SH, LOCK_EX) of `fd`, waiting at most kLockWaitMs: a lock that
// someone holds for ever (any reader of a shared file can take one) must not hold the runner.
void LockFile(int fd, int how, const std::string& path);

// Writes every byte, going on after short writes and EINTR.
void WriteAll(int fd, const std::string& bytes, const std::string& what);

// Makes the entries of a directory (new names, renames, removals) durable.
void FsyncDirectory(const std::string& dir);

// Creates `path` with `flags` (added to O_WRONLY | O_CREAT | O_CLOEXEC) and `mode`, writes
// `bytes` and syncs and closes it; a file that fails on the way is removed again.
void WriteSyncedFile(const std::string& path, int flags, mode_t mode, const std::string& bytes);

// Writes DIR/NAME whole or not at all: the bytes into DIR/TEMPORARY_NAME (mode 0600), synced,
// renamed over NAME, the directory synced.
void ReplaceFileDurably(const std::string& dir, const std::string& name,
                        const std::string& temporary_name, const std::string& bytes);

// Closes a descriptor that is no longer needed; -1 is left alone.
void CloseQuietly(int& fd);

// The exit status of a waited-for process: its exit code, or 128 + the signal that ended it.
int StatusOfWait(int wait_status);
