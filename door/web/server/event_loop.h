// The door's one wait: an epoll set of descriptors, each with a tag saying whose it is. Level
// triggered, so that a descriptor left unread (a visitor held back) is simply not watched for
// input until it is to be read again.
#pragma once

#include <sys/epoll.h>

#include <cstdint>

#include "posix/unique_fd.h"

// What one descriptor is watched for, kept by its owner.
struct Watching {
  bool watched = false;
  uint32_t events = 0;
};

class EventLoop {
 public:
  EventLoop();  // throws std::runtime_error

  // Watches `fd` for `events` (EPOLLIN, EPOLLOUT; errors and hang-ups always), or changes what
  // it is watched for. False with errno set on failure.
  bool Watch(int fd, uint32_t events, uint64_t tag);
  bool Change(int fd, uint32_t events, uint64_t tag);
  void Forget(int fd);

  // Watches `fd` for `events` from now on, `state` saying what it was watched for so far; calls
  // epoll only on a change. False with errno set on failure.
  bool Update(int fd, uint32_t events, uint64_t tag, Watching& state);

  // Waits at most `timeout_ms` (-1: without end) for events; their count (0 on a signal).
  int Wait(epoll_event* events, int max, int timeout_ms);

 private:
  UniqueFd epoll_;
};
