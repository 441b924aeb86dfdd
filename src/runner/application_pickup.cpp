#include "runner/application_pickup.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/inotify.h>
#endif

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "runner/session_names.h"
#include "runner/system_calls.h"

void PickUpApplications(const std::string& dir) {
  std::error_code error;
  std::vector<std::string> fresh;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string(), tag;
    if (ApplicationTag(name, tag)) fresh.push_back(name);
  }
  if (error) throw std::runtime_error("listing " + dir + ": " + error.message());
  for (const std::string& name : fresh) {
    for (int n = 0;; ++n) {
      std::string target = dir + "/" + PickedName(name, n);
      struct stat st;
      if (lstat(target.c_str(), &st) == 0) continue;  // only the runner makes numbered names
      if (errno != ENOENT) ThrowErrno("examining " + target);
      if (rename((dir + "/" + name).c_str(), target.c_str()) != 0)
        ThrowErrno("renaming " + dir + "/" + name);
      break;
    }
  }
}

#if defined(__linux__)
void WatchForApplications(PickupWatch& watch) {
  watch.changes.Reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch.changes) return;
  // A file the program makes, or one it renames into place: either is an application's name.
  if (inotify_add_watch(watch.changes.Get(), watch.dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
    watch.changes.Reset();
}

namespace {

// Reads what the watch noted; on a failure the watch goes and the runner looks every second.
void DrainChanges(PickupWatch& watch) {
  alignas(struct inotify_event) char buffer[4096];
  while (watch.changes) {
    ssize_t n = read(watch.changes.Get(), buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) watch.changes.Reset();
    return;
  }
}

}  // namespace
#else
void WatchForApplications(PickupWatch&) {}  // looked at every second

namespace {
void DrainChanges(PickupWatch&) {}
}  // namespace
#endif

void CheckForApplications(PickupWatch& watch) {
  DrainChanges(watch);
  struct stat st;
  if (stat(watch.dir.c_str(), &st) != 0) {
    if (watch.failure.empty()) watch.failure = "examining " + watch.dir;
    return;
  }
  if (st.st_mtim.tv_sec == watch.seen.tv_sec && st.st_mtim.tv_nsec == watch.seen.tv_nsec) return;
  watch.seen = st.st_mtim;
  try {
    PickUpApplications(watch.dir);
  } catch (const std::runtime_error& e) {
    if (watch.failure.empty()) watch.failure = e.what();
  }
}
