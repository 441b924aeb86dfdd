/*
 * Carries the DOS-style file layer's operations out as POSIX calls on plain descriptors. Each
 * function returns 0 or a DOS error code, and results travel through reference parameters. A
 * failing call leaves its reason in errno, which Failed hands to DosErrorFromErrno at the bottom,
 * so one table decides every errno translation. Nothing here ends the program or keeps state
 * between calls; the callers decide what a code means.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/os_file.h"
#include "dos/run_error.h"

namespace {

int OpenFlags(OsAccess access) {
  switch (access) {
    case OsAccess::kRead:
      return O_RDONLY;
    case OsAccess::kWrite:
      return O_WRONLY;
    case OsAccess::kReadWrite:
      break;
  }
  return O_RDWR;
}

// Reads errno, so it must run before any other call that could change it.
uint16_t Failed(bool writing) {
  return DosErrorFromErrno(errno, writing);
}

}  // namespace

uint16_t OsOpen(const char* name, OsAccess access, OsFile& file) {
  int fd;
  do {
    // O_NONBLOCK: a FIFO opens without waiting for a writer; regular files ignore the flag.
    fd = ::open(name, OpenFlags(access) | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  // A failed open stores -1 here, which equals kNoFile.
  file = fd;
  return fd < 0 ? Failed(access != OsAccess::kRead) : 0;
}

uint16_t OsCheckReplaceable(const char* name) {
  struct stat st;
  // lstat judges the entry itself, so a link passes even when its target is a directory or is
  // missing.
  if (::lstat(name, &st) != 0) return errno == ENOENT ? 0 : Failed(true);
  if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
  // Overwriting needs write access to the file itself, not only to the directory.
  if (S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0)
    return Failed(true);
  return 0;
}

uint16_t OsCreateFresh(const char* name, OsAccess access, OsFile& file) {
  file = kNoFile;
  if (::unlink(name) != 0 && errno != ENOENT) return Failed(true);
  int fd;
  do {
    fd = ::open(name, OpenFlags(access) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  file = fd;
  return fd < 0 ? Failed(true) : 0;
}

uint16_t OsRead(OsFile file, void* buffer, size_t count, int64_t offset, size_t& got) {
  int fd = static_cast<int>(file);
  ssize_t n;
  do {
    // pread leaves the descriptor's own position alone. One call may deliver less than `count`,
    // which is why ReadRecords loops until it gets 0 bytes.
    n = offset >= 0 ? ::pread(fd, buffer, count, offset) : ::read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  got = n < 0 ? 0 : static_cast<size_t>(n);
  return n < 0 ? Failed(false) : 0;
}

uint16_t OsWrite(OsFile file, const void* bytes, size_t count, int64_t offset) {
  int fd = static_cast<int>(file);
  const char* in = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = offset >= 0 ? ::pwrite(fd, in, count, offset) : ::write(fd, in, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(true);
    // Without this exit, a write that stores nothing would repeat forever.
    if (n == 0) return kErrorDiskWrite;
    in += n;
    count -= static_cast<size_t>(n);
    // After a partial write the rest must follow on: 4002 bytes at 8004 with 4000 stored leaves 2
    // for offset 12004. A negative offset stays untouched, since adding to -1 would turn it into a
    // real position.
    if (offset >= 0) offset += n;
  }
  return 0;
}

uint16_t OsSize(OsFile file, int64_t& bytes) {
  struct stat st;
  if (::fstat(static_cast<int>(file), &st) != 0) return Failed(false);
  bytes = st.st_size;
  return 0;
}

uint16_t OsReadOnly(OsFile file, bool& read_only) {
  struct stat st;
  if (::fstat(static_cast<int>(file), &st) != 0) return Failed(false);
  // Tests the mode bits, not this process's rights: 0444 is read-only even for root, 0644 is not.
  read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return 0;
}

uint16_t OsSync(OsFile file) {
  return ::fsync(static_cast<int>(file)) != 0 ? Failed(true) : 0;
}

// A close interrupted by a signal has closed the descriptor all the same on Linux.
uint16_t OsClose(OsFile file) {
  return ::close(static_cast<int>(file)) != 0 && errno != EINTR ? Failed(true) : 0;
}

uint16_t OsDelete(const char* name) {
  return ::unlink(name) != 0 ? Failed(true) : 0;
}

uint16_t OsRename(const char* from, const char* to) {
  return ::rename(from, to) != 0 ? Failed(true) : 0;
}

// errno to DOS file error codes. DOS reports a failure of the disk itself as a critical error,
// 150 + its device error number: 0 write-protected, 2 drive not ready, 10 write fault, 11 read
// fault, 12 general failure.
uint16_t DosErrorFromErrno(int err, bool writing) {
  switch (err) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return kErrorAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrorDiskWrite;
    case EROFS:
      return kErrorDeviceBase + 0;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kErrorDeviceBase + 2;
    case EIO:
      // The one case where `writing` matters: 160 for a write, 161 for a read.
      return kErrorDeviceBase + (writing ? 10 : 11);
    default:
      // Anything unlisted, such as EXDEV from a rename across file systems, becomes 162.
      return kErrorDeviceBase + 12;
  }
}
