// Notices the keys a program takes from the visitor's terminal without taking them itself, for a
// door's idle limit when the program runs on that terminal directly. The kernel reports every
// read of the terminal that returned bytes (an inotify access event on its device file); the
// program's reads are what the visitor typed, its terminal's answers included. A readiness
// watch on the terminal (poll, epoll in either mode) would not do: a program blocked in its own
// read takes most keys before the watcher is woken, and the key is then no longer there to see.
#pragma once

#include "posix/unique_fd.h"

class KeyWatch {
 public:
  // Watches the terminal open on `terminal_fd`; false when the kernel refuses (no inotify, or the
  // user's inotify instances used up), with errno set.
  bool Start(int terminal_fd);

  // Readable when a read was noticed since the last Take.
  int Fd() const { return fd_.Get(); }

  // Whether the terminal was read since the last call; never blocks. Throws on a failed read.
  bool Take();

 private:
  UniqueFd fd_;
};
