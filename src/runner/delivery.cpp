#include "runner/delivery.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "runner/application_pickup.h"
#include "runner/index_line.h"
#include "runner/session_names.h"
#include "runner/spool_index.h"
#include "runner/state_dir.h"
#include "runner/system_calls.h"

namespace {

constexpr int kMaxNumber = 9999;  // qel-TAG.9999.app: beyond it the directory is full of them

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
  entry.board_user = record.board_user;
  entry.board_node = record.board_node;
  entry.exit_status = record.exit_status;
  entry.recovered = recovered;
  return entry;
}

}  // namespace

bool SameBytes(const std::string& path, const std::string& bytes) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_size != static_cast<off_t>(bytes.size())) return false;
  return ReadWholeFile(path) == bytes;
}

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

std::string TemporaryName(const std::string& session, const std::string& file) {
  return ".qel-" + session + "-" + file + ".tmp";
}

std::string EarlierPlacement(const std::string& dir, const std::string& temporary_name,
                             const std::function<std::string(int)>& name_for) {
  std::string temporary = dir + "/" + temporary_name;
  struct stat t;
  if (lstat(temporary.c_str(), &t) != 0) {
    if (errno == ENOENT) return "";
    ThrowErrno("examining " + temporary);
  }
  if (!S_ISREG(t.st_mode)) throw std::runtime_error(temporary + " is not a regular file");
  if (t.st_nlink > 1) {
    for (int n = 0; n <= kMaxNumber; ++n) {
      std::string path = dir + "/" + name_for(n);
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) continue;
        ThrowErrno("examining " + path);
      }
      if (st.st_ino == t.st_ino && st.st_dev == t.st_dev) return path;
    }
  }
  // Cut short before its link, perhaps mid-write: that attempt starts again from the source.
  if (unlink(temporary.c_str()) != 0) ThrowErrno("removing " + temporary);
  return "";
}

Placement PlaceDurably(const std::string& source, const std::string& dir,
                       const std::string& temporary_name,
                       const std::function<std::string(int)>& name_for, bool same_is_done) {
  std::string earlier = EarlierPlacement(dir, temporary_name, name_for);
  if (!earlier.empty()) return {earlier, true};
  std::string bytes = ReadWholeFile(source);
  std::string first = dir + "/" + name_for(0);
  if (same_is_done && SameBytes(first, bytes)) return {first, true};
  std::string temporary = dir + "/" + temporary_name;
  WriteSyncedFile(temporary, O_EXCL, 0666, bytes);
  std::string path;
  try {
    path = LinkToFreeName(temporary, dir, name_for);
  } catch (...) {
    unlink(temporary.c_str());
    throw;
  }
  FsyncDirectory(dir);
  return {path, false};
}

void FinishPlacement(const std::string& source, const std::string& dir,
                     const std::string& temporary_name) {
  if (unlink(source.c_str()) != 0 && errno != ENOENT) ThrowErrno("removing " + source);
  FsyncDirectory(source.substr(0, source.find_last_of('/')));  // gone before its temporary goes
  std::string temporary = dir + "/" + temporary_name;
  if (unlink(temporary.c_str()) != 0 && errno != ENOENT) ThrowErrno("removing " + temporary);
  FsyncDirectory(dir);
}

void RemoveTemporariesOf(const std::string& session, const std::string& dir) {
  std::string prefix = ".qel-" + session + "-";
  std::error_code error;
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > prefix.size() + 4 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0)
      found.push_back(dir + "/" + name);
  }
  if (error == std::errc::no_such_file_or_directory) return;  // nothing can be left there
  if (error) throw std::runtime_error("listing " + dir + ": " + error.message());
  for (const std::string& path : found)
    if (unlink(path.c_str()) != 0 && errno != ENOENT) ThrowErrno("removing " + path);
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
      std::string temporary = TemporaryName(record.session, a.file);
      Placement placed = PlaceDurably(
          source, spool, temporary, [&](int k) { return NumberedName(file, k); }, true);
      std::string name = placed.path.substr(placed.path.find_last_of('/') + 1);
      IndexEntry entry = EntryFor(record, name, a.tag, recovered);
      // Placed by an attempt cut short: its line may be in the index already.
      AppendIndexLine(spool, IndexLine(entry), placed.earlier ? name : "");
      if (spooled) spooled(entry);  // before the source goes: a kill leaves one or the other
      FinishPlacement(source, spool, temporary);
      report.placed.push_back({a.app_name, placed.path, false, ""});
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
      std::string temporary = TemporaryName(record.session, a.file);
      auto numbered = [&](int n) { return NumberedName(a.app_name, n); };
      // An attempt cut short may have kept it already: it is not delivered a second time.
      Placed placed{a.app_name, EarlierPlacement(KeptDir(state), temporary, numbered), true,
                    "kept by an earlier attempt"};
      if (placed.path.empty()) {
        try {
          if (record.destination.empty()) throw std::runtime_error("the directory is not known");
          placed = {a.app_name,
                    PlaceDurably(source, record.destination, temporary, numbered, false).path,
                    false, ""};
        } catch (const std::runtime_error& e) {
          placed.kept = true;
          placed.reason = e.what();
          placed.path = PlaceDurably(source, KeptDir(state), temporary, numbered, false).path;
        }
      }
      FinishPlacement(source, placed.path.substr(0, placed.path.find_last_of('/')), temporary);
      report.placed.push_back(placed);
    }
  } catch (const std::runtime_error& e) {
    report.failure = e.what();
  }
  return report;
}
