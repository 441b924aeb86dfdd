#include "runner/place_sessions.h"

#include <errno.h>
#include <unistd.h>

#include "runner/system_calls.h"

namespace {

// A few lines of a few bytes: a place remembers its holder and the sessions it could not deliver.
constexpr size_t kMostBytes = 64 * 1024;

// Twelve lowercase hex digits (NewSessionId).
bool IsSessionId(const std::string& text) {
  if (text.size() != 12) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::vector<std::string> ReadPlaceSessions(int place_fd) {
  std::string bytes(kMostBytes, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = pread(place_fd, &bytes[got], bytes.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno("reading a door's place");
    if (n == 0) break;
    got += size_t(n);
  }
  bytes.resize(got);
  std::vector<std::string> ids;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (IsSessionId(line)) ids.push_back(line);
    start = end + 1;
  }
  return ids;
}

void WritePlaceSessions(int place_fd, const std::vector<std::string>& ids) {
  std::string bytes;
  for (const std::string& id : ids) bytes += id + "\n";
  // Written over the old lines, then cut to length: a runner killed in between leaves lines of
  // both, each a session a start looks at (and drops once it is found gone), never none.
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(place_fd, bytes.data() + done, bytes.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno("writing a door's place");
    done += size_t(n);
  }
  if (ftruncate(place_fd, off_t(bytes.size())) != 0) ThrowErrno("cutting a door's place");
}
