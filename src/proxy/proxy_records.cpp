/*
 * Keeps one small file per relayed connection, named by its port, and reads it back for the
 * session's runner. The ProxyRecords constructor checks the directory, takes the run lock and
 * clears leftovers before Write and Remove can be used, and the lock stays held until the
 * destructor. ReadProxyRecord opens the directory, the record and the run file, and checks owner,
 * mode and lock on the open descriptors. The writer throws on failure, while the reader returns
 * none and fills `problem`.
 */
#include "proxy/proxy_records.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>

#include "posix/unique_fd.h"
#include "proxy/canonical_address.h"

namespace {

constexpr size_t kMaxRecord = 64;   // an IPv6 address and a line end fit many times over
constexpr char kRunName[] = "run";  // held locked by the receiver while it runs
constexpr int kRunLockTries = 100;  // 10 ms apart: a reader holds the lock only for a moment

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Mode 0644 passes and 0664 does not: a group or world write bit would let another account change
// the contents.
bool OwnedSafely(const struct stat& info, uid_t owner) {
  return info.st_uid == owner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The directory's problem as the reader sees it, or "".
std::string DirectoryProblem(const std::string& dir, const struct stat& info) {
  if (!S_ISDIR(info.st_mode)) return dir + " is not a directory";
  if (info.st_uid != 0 && info.st_uid != geteuid())
    return dir + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  // The owner was settled above, so passing its own uid leaves only the write bits to be tested.
  if (!OwnedSafely(info, info.st_uid)) return dir + " is writable by others than its owner";
  return "";
}

bool AllDigits(const char* name) {
  if (!*name) return false;
  for (const char* c = name; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// Whether a receiver holds the run lock of the directory `dir_fd` (owned by `owner`): a record
// is believed only of a receiver that still runs, its connection's owner.
bool ReceiverRuns(int dir_fd, uid_t owner) {
  // O_NONBLOCK keeps the open from hanging on a FIFO and O_NOFOLLOW refuses a symbolic link; the
  // check below then accepts a regular file only.
  UniqueFd run(openat(dir_fd, kRunName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (!run || fstat(run.Get(), &info) != 0 || !S_ISREG(info.st_mode) || !OwnedSafely(info, owner))
    return false;
  // Asks for a shared lock so that readers do not block each other; only an exclusive holder makes
  // it fail with EWOULDBLOCK. Other errors count as no receiver.
  if (flock(run.Get(), LOCK_SH | LOCK_NB) == 0) return false;  // nobody holds it; let go at close
  return errno == EWOULDBLOCK;
}

}  // namespace

ProxyRecords::ProxyRecords(std::string dir) : dir_(std::move(dir)) {
  if (mkdir(dir_.c_str(), 0755) != 0 && errno != EEXIST) Fail("making " + dir_);
  UniqueFd fd(open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) Fail("opening " + dir_);
  struct stat info;
  if (fstat(fd.Get(), &info) != 0) Fail("reading " + dir_);
  std::string problem = DirectoryProblem(dir_, info);
  // Stricter than the reader, which also accepts a directory owned by root when it runs as another
  // user.
  if (problem.empty() && info.st_uid != geteuid()) problem = dir_ + " is not this user's";
  if (!problem.empty()) throw std::runtime_error(problem);
  run_fd_ = openat(fd.Get(), kRunName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (run_fd_ < 0) Fail("opening " + dir_ + "/" + kRunName);
  // The lock must be held before the clearing below, or the live records of another receiver would
  // be deleted. A reader's brief shared lock in ReceiverRuns can make a try fail, so it is
  // repeated: 100 tries with 99 sleeps of 10 ms, about a second, before giving up.
  for (int tries = 1; flock(run_fd_, LOCK_EX | LOCK_NB) != 0; ++tries) {
    if (errno != EWOULDBLOCK && errno != EINTR) Fail("locking " + dir_ + "/" + kRunName);
    if (tries == kRunLockTries) {
      close(run_fd_);
      throw std::runtime_error("another receiver keeps its records in " + dir_);
    }
    usleep(10000);
  }
  // closedir also closes the descriptor it was given, so the listing gets a duplicate and `fd`
  // stays open for unlinkat.
  DIR* listing = fdopendir(dup(fd.Get()));
  if (!listing) Fail("listing " + dir_);
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before each call.
  errno = 0;
  while (struct dirent* entry = readdir(listing)) {
    // Matches records and the temporary files of Write. "run" matches neither form and so keeps
    // its lock file in place.
    bool ours = AllDigits(entry->d_name) || std::strncmp(entry->d_name, ".new-", 5) == 0;
    if (ours && unlinkat(fd.Get(), entry->d_name, 0) != 0 && errno != ENOENT) {
      closedir(listing);
      Fail("removing " + dir_ + "/" + entry->d_name);
    }
    errno = 0;
  }
  int listing_errno = errno;
  closedir(listing);
  if (listing_errno != 0) {
    errno = listing_errno;
    Fail("listing " + dir_);
  }
}

ProxyRecords::~ProxyRecords() {
  if (run_fd_ >= 0) close(run_fd_);
}

void ProxyRecords::Write(int port, const std::string& address) {
  std::string name = dir_ + "/" + std::to_string(port);
  std::string temporary = dir_ + "/.new-" + std::to_string(port);
  // A temporary file left by an earlier failure would make the O_EXCL open below fail.
  if (unlink(temporary.c_str()) != 0 && errno != ENOENT) Fail("removing " + temporary);
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) Fail("creating " + temporary);
  std::string line = address + "\n";
  // No sync: a record lives as long as a connection, and a restart of the host ends both.
  ssize_t n = write(fd, line.data(), line.size());
  bool written = n == static_cast<ssize_t>(line.size());
  int saved = n < 0 ? errno : EIO;  // a short write to a new small file: the disk is full
  // A failed close counts as a failed write, but does not replace the error of a write that failed
  // first.
  if (close(fd) != 0 && written) {
    written = false;
    saved = errno;
  }
  // The rename swaps the complete file in under the port's name in one step, so a reader never
  // finds a half-written record there.
  if (!written || rename(temporary.c_str(), name.c_str()) != 0) {
    if (written) saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    Fail("placing " + name);
  }
}

void ProxyRecords::Remove(int port) {
  std::string name = dir_ + "/" + std::to_string(port);
  if (unlink(name.c_str()) != 0 && errno != ENOENT) Fail("removing " + name);
}

std::optional<std::string> ReadProxyRecord(const std::string& dir, int port, std::string& problem) {
  problem.clear();
  UniqueFd dir_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat dir_info;
  if (!dir_fd || fstat(dir_fd.Get(), &dir_info) != 0) {
    problem = dir + ": " + std::strerror(errno);
    return std::nullopt;
  }
  problem = DirectoryProblem(dir, dir_info);
  if (!problem.empty()) return std::nullopt;
  std::string name = std::to_string(port);
  UniqueFd fd(openat(dir_fd.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    // A missing record is the ordinary case of a connection that was not proxied, so `problem`
    // stays empty and there is nothing to log.
    if (errno != ENOENT) problem = dir + "/" + name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info;
  if (fstat(fd.Get(), &info) != 0) {
    problem = dir + "/" + name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode) || !OwnedSafely(info, dir_info.st_uid)) {
    problem = dir + "/" + name + " is not a record of the directory's owner";
    return std::nullopt;
  }
  if (!ReceiverRuns(dir_fd.Get(), dir_info.st_uid)) {
    problem = dir + "/" + name + " was left by a receiver that has gone";
    return std::nullopt;
  }
  // One byte more than a record may have, so that a file that is too long shows itself: 65 bytes
  // read is over the limit of 64.
  char buffer[kMaxRecord + 1];
  ssize_t n = read(fd.Get(), buffer, sizeof buffer);
  if (n < 0) {
    problem = dir + "/" + name + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text(buffer, static_cast<size_t>(n));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (static_cast<size_t>(n) > kMaxRecord || CanonicalAddress(text).empty()) {
    problem = dir + "/" + name + " does not hold an address";
    return std::nullopt;
  }
  return text;
}
