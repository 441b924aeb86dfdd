// Taking the program's applications aside while it runs. The program names its file after the
// applicant's tag and replaces a file of that name, so a second application with the same tag in
// one session would overwrite the first. The runner renames each qel-TAG.app it finds to
// qel-TAG.N.app (N = 0, 1, ... per tag, in the order written). Renaming is safe at any moment:
// the program writes through the descriptor it opened, which follows the file to its new name,
// and its next application of that tag creates a new file. Applications are at least ten
// seconds apart (fades and pages), so a look when the directory changes (or, where its changes
// cannot be watched, every second) finds each one before the next.
#pragma once

#include <time.h>

#include <string>

#include "posix/unique_fd.h"

constexpr int kPickupIntervalMs = 1000;  // between looks, where the directory is not watched

// Renames every qel-TAG.app of `dir` to the next free qel-TAG.N.app. Throws on failure.
void PickUpApplications(const std::string& dir);

// Watches a session directory: picks up when its modification time has changed since the last
// look. A failure is kept (the file stays under its own name and is picked up at the end).
struct PickupWatch {
  std::string dir;
  struct timespec seen = {-1, 0};
  std::string failure;             // the first failure, for the log
  UniqueFd changes;                // readable when the directory changed (inotify)
  bool watched_elsewhere = false;  // by the session's key watch (key_watch.h) instead
};

// Watches `watch.dir` for new names, so that an idle session wakes for nothing; where no watch
// can be had (no inotify, or a user's instances used up) the runner looks every second instead.
void WatchForApplications(PickupWatch& watch);

// What a wait for the program adds to its descriptors: the watch's (-1: none), and the longest
// it may wait before the next look (-1: until the watch is readable).
inline int PickupFd(const PickupWatch& watch) {
  return watch.changes.Get();
}
inline int PickupWaitMs(const PickupWatch& watch) {
  return watch.changes || watch.watched_elsewhere ? -1 : kPickupIntervalMs;
}

// Takes what the watch noted and picks up when the directory changed.
void CheckForApplications(PickupWatch& watch);
