// Notices the keys a program takes from the visitor's terminal without taking them itself, for a
// door's idle limit when the program runs on that terminal directly. The kernel reports every
// read of the terminal that returned bytes (an inotify access event on its device file); the
// program's reads are what the visitor typed, its terminal's answers included. A readiness
// watch on the terminal (poll, epoll in either mode) would not do: a program blocked in its own
// read takes most keys before the watcher is woken, and the key is then no longer there to see.
// Where no inotify instance can be had (a user's few, 128 by default, used up by a busy door),
// the terminal's access time tells instead: a terminal's reads move it in steps of 8 seconds,
// so that a read is known to have come before the end of the step its access time names, and
// the idle limit ends a session up to that much late, never early.
#pragma once

#include <ctime>
#include <string>

#include "posix/unique_fd.h"

class KeyWatch {
 public:
  // Watches the terminal open on `terminal_fd`, by inotify where it can, else by its access
  // time; false when neither can be had (its status unreadable), with errno set.
  bool Start(int terminal_fd);
  // Watches it by its access time alone.
  bool StartByAccessTime(int terminal_fd);

  // Readable when a read was noticed since the last Take; -1 for a watch by the access time,
  // which is looked at on every Take.
  int Fd() const { return fd_.Get(); }

  // Makes Fd() readable also when a name is made in `dir` (a new application, for the caller to
  // look at), on the same inotify instance: a user may have few. Such events are no reads; Take
  // drains them. False where the watch is by the access time or `dir` cannot be watched.
  bool AlsoWatchDirectory(const std::string& dir);

  // -1 when the terminal was not read since the last call, else the monotonic time (ms) by
  // which its latest read is known to have come: `now_ms`, or up to 8 s later for a watch by the
  // access time. Never blocks. Throws on a failed read.
  long long Take(long long now_ms);

 private:
  long long TakeAccessTime(long long now_ms);

  UniqueFd fd_;
  int terminal_fd_ = -1;
  int directory_wd_ = -1;  // the directory's watch on fd_, -1 for none
  // As last seen, for a watch by the access time; none before the first Take, which counts the
  // reads of the step the terminal's access time names at the start.
  struct timespec access_time_ = {-1, 0};
};
