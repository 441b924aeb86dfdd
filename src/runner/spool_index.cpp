#include "runner/spool_index.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "runner/index_line.h"
#include "runner/system_calls.h"

namespace {

// Reads `length` bytes at `offset`; short only at the end of the file.
std::string ReadAt(int fd, off_t offset, size_t length, const std::string& path) {
  std::string bytes(length, '\0');
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, bytes.data() + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno("reading " + path);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// The length of the index up to and with its last line feed: what is beyond is a torn line.
off_t WholeLinesEnd(int fd, off_t size, const std::string& path) {
  constexpr off_t kChunk = 4096;
  for (off_t end = size; end > 0;) {
    off_t start = end > kChunk ? end - kChunk : 0;
    std::string chunk = ReadAt(fd, start, static_cast<size_t>(end - start), path);
    size_t newline = chunk.find_last_of('\n');
    if (newline != std::string::npos) return start + static_cast<off_t>(newline) + 1;
    end = start;
  }
  return 0;
}

// Whether a line of the first `size` bytes (whole lines) names `file`. Every line opens with it.
bool HasLineFor(int fd, off_t size, const std::string& file, const std::string& path) {
  std::string opening = "\n{\"file\":";
  AppendJsonString(opening, file);
  std::string text = "\n" + ReadAt(fd, 0, static_cast<size_t>(size), path);
  return text.find(opening + ",") != std::string::npos;
}

void AppendLocked(int fd, const std::string& line, const std::string& file,
                  const std::string& path) {
  struct stat st;
  if (fstat(fd, &st) != 0) ThrowErrno("examining " + path);
  off_t whole = WholeLinesEnd(fd, st.st_size, path);
  if (whole != st.st_size && ftruncate(fd, whole) != 0)
    ThrowErrno("cutting a torn line off " + path);
  if (!file.empty() && HasLineFor(fd, whole, file, path)) return;
  try {
    WriteAll(fd, line, "writing " + path);
    if (fsync(fd) != 0) ThrowErrno("syncing " + path);
  } catch (...) {
    // A torn line would spoil the index for its readers: cut it off again.
    int saved = errno;
    if (ftruncate(fd, whole) != 0) saved = errno;
    errno = saved;
    throw;
  }
}

}  // namespace

void AppendIndexLine(const std::string& spool, const std::string& line, const std::string& file) {
  std::string path = spool + "/index.jsonl";
  // Read and write: a FIFO planted under the name opens at once this way, and is then refused.
  int fd = OpenRegularFile(path, O_RDWR | O_APPEND | O_CREAT, 0666);
  try {
    LockFile(fd, LOCK_EX, path);
    AppendLocked(fd, line, file, path);
  } catch (...) {
    close(fd);
    throw;
  }
  if (close(fd) != 0) ThrowErrno("closing " + path);
}
