/*
 * A thin layer over one epoll descriptor: Update picks Watch or Change from the state its caller
 * keeps, and the tag registered with a descriptor comes back in the events that Wait fills in.
 */
#include "event_loop.h"

#include <errno.h>
#include <string.h>

#include <stdexcept>
#include <string>

EventLoop::EventLoop() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  if (!epoll_)
    throw std::runtime_error(std::string("cannot create an epoll set: ") + strerror(errno));
}

bool EventLoop::Watch(int fd, uint32_t events, uint64_t tag) {
  epoll_event event = {};
  event.events = events;
  event.data.u64 = tag;
  return epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

bool EventLoop::Change(int fd, uint32_t events, uint64_t tag) {
  epoll_event event = {};
  event.events = events;
  event.data.u64 = tag;
  return epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, fd, &event) == 0;
}

void EventLoop::Forget(int fd) {
  // Only ever for a descriptor that is watched and about to be closed, which forgets it anyway.
  epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, fd, nullptr);
}

int EventLoop::Wait(epoll_event* events, int max, int timeout_ms) {
  int count = epoll_wait(epoll_.Get(), events, max, timeout_ms);
  // An interrupted wait looks like a timeout to the caller, not like a failure.
  if (count < 0 && errno == EINTR) return 0;
  if (count < 0) throw std::runtime_error(std::string("epoll_wait: ") + strerror(errno));
  return count;
}

bool EventLoop::Update(int fd, uint32_t events, uint64_t tag, Watching& state) {
  // Only the events are compared, so a new tag with unchanged events does not reach epoll.
  if (state.watched && events == state.events) return true;
  bool ok = state.watched ? Change(fd, events, tag) : Watch(fd, events, tag);
  state.watched = true;
  state.events = events;
  return ok;
}
