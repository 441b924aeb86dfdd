// Starts the sessions' runners on a thread of its own. Opening a pseudo-terminal and spawning cost
// most of a millisecond each, during which an event loop that did it would move nobody's output:
// a crowd arriving at once would wait for every start before its own. The loop hands each start
// over here and takes the started child back when the spawner's descriptor is readable.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "posix/terminal_start.h"
#include "posix/unique_fd.h"

class SessionSpawner {
 public:
  struct Start {
    uint64_t session = 0;  // the caller's name for it, handed back with the result
    std::string program;
    std::vector<std::string> args, environment;
  };
  struct Started {
    uint64_t session = 0;
    SessionChild child;  // pid -1 when the start failed
    std::string error;   // why it failed
  };

  // Throws std::runtime_error when its descriptor or its thread cannot be had.
  SessionSpawner();
  // Ends the thread once the start under way is done; children started and never taken get
  // SIGKILL (their process group) and are left for the caller's reaping.
  ~SessionSpawner();
  SessionSpawner(const SessionSpawner&) = delete;
  SessionSpawner& operator=(const SessionSpawner&) = delete;

  // Readable when started children wait to be taken.
  int Fd() const { return ready_.Get(); }

  void Request(Start start);
  // Every child started since the last call, in the order asked for.
  std::vector<Started> Take();

 private:
  void Work();

  UniqueFd ready_;  // an eventfd
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Start> starts_;      // under mutex_
  std::vector<Started> started_;  // under mutex_
  bool stopping_ = false;         // under mutex_
  std::thread thread_;
};
