#include "runner/delivery.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "runner/application_pickup.h"
#include "runner/index_line.h"
#include "runner/session_names.h"
#include "runner/state_dir.h"
#include "runner/system_calls.h"

namespace {

constexpr int kMaxNumber = 9999;  // qel-TAG.9999.app: beyond it the directory is full of them

// Writes `bytes` to a new file `path` and syncs it; removes it again on failure.
void WriteNewFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) ThrowErrno("creating " + path);
  try {
    WriteAll(fd, bytes, "writing " + path);
    if (fsync(fd) != 0) ThrowErrno("syncing " + path);
  } catch (...) {
    close(fd);
    unlink(path.c_str());
    throw;
  }
  if (close(fd) != 0) {
    int saved = errno;
    unlink(path.c_str());
    errno = saved;
    ThrowErrno("closing " + path);
  }
}

bool SameBytes(const std::string& path, const std::string& bytes) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size != static_cast<off_t>(bytes.size())) return false;
  return ReadWholeFile(path) == bytes;
}

// Links the temporary file to the first free name; returns the name's path.
std::string LinkToFreeName(const std::string& temporary, const std::string& dir,
                           const std::function<std::string(int)>& name_for) {
  for (int n = 0; n <= kMaxNumber; ++n) {
    std::string path = dir + "/" + name_for(n);
    if (link(temporary.c_str(), path.c_str()) == 0) return path;
    if (errno != EEXIST) ThrowErrno("linking " + path);
  }
  errno = EEXIST;
  ThrowErrno("no free name in " + dir + " for " + name_for(0));
}

IndexEntry EntryFor(const SessionRecord& record, const std::string& file, const std::string& tag,
                    bool recovered) {
  IndexEntry entry;
  entry.file = file;
  entry.tag = tag;
  entry.session = record.session;
  entry.start = record.start;
  entry.end = record.end;
  entry.remote = record.remote;
  entry.term = record.term;
  entry.exit_status = record.exit_status;
  entry.recovered = recovered;
  return entry;
}

void RemoveSource(const std::string& path) {
  if (unlink(path.c_str()) != 0) ThrowErrno("removing " + path);
}

}  // namespace

std::vector<SessionApplication> SessionApplications(const std::string& session_dir) {
  PickUpApplications(session_dir);
  std::vector<SessionApplication> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(session_dir, error)) {
    SessionApplication a;
    a.file = entry.path().filename().string();
    if (PickedApplication(a.file, a.tag, a.n, a.app_name) && entry.is_regular_file() &&
        !entry.is_symlink())
      found.push_back(a);
  }
  if (error) throw std::runtime_error("listing " + session_dir + ": " + error.message());
  std::sort(found.begin(), found.end(),
            [](const SessionApplication& x, const SessionApplication& y) {
              return x.app_name != y.app_name ? x.app_name < y.app_name : x.n < y.n;
            });
  return found;
}

std::string PlaceDurably(const std::string& source, const std::string& dir,
                         const std::function<std::string(int)>& name_for, bool same_is_done) {
  std::string bytes = ReadWholeFile(source);
  std::string first = dir + "/" + name_for(0);
  if (same_is_done && SameBytes(first, bytes)) return first;
  std::string temporary = dir + "/.qel-" + NewSessionId() + ".tmp";
  WriteNewFile(temporary, bytes);
  std::string path;
  try {
    path = LinkToFreeName(temporary, dir, name_for);
  } catch (...) {
    unlink(temporary.c_str());
    throw;
  }
  if (unlink(temporary.c_str()) != 0) ThrowErrno("removing " + temporary);
  FsyncDirectory(dir);
  return path;
}

void AppendIndexLine(const std::string& spool, const std::string& line) {
  std::string path = spool + "/index.jsonl";
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) ThrowErrno("opening " + path);
  try {
    while (flock(fd, LOCK_EX) != 0)
      if (errno != EINTR) ThrowErrno("locking " + path);
    struct stat st;
    if (fstat(fd, &st) != 0) ThrowErrno("examining " + path);
    try {
      WriteAll(fd, line, "writing " + path);
      if (fsync(fd) != 0) ThrowErrno("syncing " + path);
    } catch (...) {
      // A torn line would spoil the index for its readers: cut it off again.
      int saved = errno;
      if (ftruncate(fd, st.st_size) != 0) saved = errno;
      errno = saved;
      throw;
    }
  } catch (...) {
    close(fd);
    throw;
  }
  if (close(fd) != 0) ThrowErrno("closing " + path);
}

DeliveryReport DeliverToSpool(const std::string& session_dir, const SessionRecord& record,
                              const std::string& spool, bool recovered,
                              const SpooledHook& spooled) {
  DeliveryReport report;
  try {
    for (const SessionApplication& a : SessionApplications(session_dir)) {
      // The n-th of a tag is qel-TAG.app for the first, qel-TAG.n.app after it.
      std::string file = NumberedName(SpoolFileName(record.start, record.session, a.app_name), a.n);
      std::string source = session_dir + "/" + a.file;
      std::string path = PlaceDurably(
          source, spool, [&](int k) { return NumberedName(file, k); }, true);
      std::string placed = path.substr(path.find_last_of('/') + 1);
      IndexEntry entry = EntryFor(record, placed, a.tag, recovered);
      AppendIndexLine(spool, IndexLine(entry));
      if (spooled) spooled(entry);
      RemoveSource(source);
      report.placed.push_back({a.app_name, path, false, ""});
    }
  } catch (const std::runtime_error& e) {
    report.failure = e.what();
  }
  return report;
}

DeliveryReport DeliverLocally(const std::string& session_dir, const SessionRecord& record,
                              const std::string& state) {
  DeliveryReport report;
  try {
    for (const SessionApplication& a : SessionApplications(session_dir)) {
      std::string source = session_dir + "/" + a.file;
      auto numbered = [&](int n) { return NumberedName(a.app_name, n); };
      Placed placed{a.app_name, "", false, ""};
      try {
        if (record.destination.empty()) throw std::runtime_error("the directory is not known");
        placed.path = PlaceDurably(source, record.destination, numbered, false);
      } catch (const std::runtime_error& e) {
        placed.kept = true;
        placed.reason = e.what();
        placed.path = PlaceDurably(source, KeptDir(state), numbered, false);
      }
      RemoveSource(source);
      report.placed.push_back(placed);
    }
  } catch (const std::runtime_error& e) {
    report.failure = e.what();
  }
  return report;
}
