// What the web door's two halves share: the state of one connection and of one session, and
// the tags their descriptors are watched under. Only web_door.cpp (connections, HTTP, timers) and
// web_door_sessions.cpp (sessions over WebSocket) include it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "event_loop.h"
#include "key_queue.h"
#include "output_queue.h"
#include "posix/unique_fd.h"
#include "web_door.h"
#include "websocket_frames.h"

constexpr size_t kMaxKeyFrame = 64 * 1024;  // bytes: room for a paste, far less than anyone types
// Output flow control, per connection: past kHighWater bytes queued for a browser that reads
// slowly, the runner's terminal is no longer read (qel then waits in its own write) until the
// queue is under kLowWater again. The visitor's keys are not read meanwhile either: a runner that
// waits in its write takes no input.
constexpr size_t kHighWater = 256 * 1024;  // bytes
constexpr size_t kLowWater = 64 * 1024;    // bytes
constexpr size_t kReadSize = 64 * 1024;    // bytes, of one read from a socket or a terminal
// Bytes queued for a connection past which it is closed rather than given more: a peer that has
// stopped reading while it sends pings would otherwise be owed pongs without end. Output of the
// terminal stops being read at kHighWater, so only control frames ever go this far.
constexpr size_t kMostQueued = 2 * kHighWater;

enum Kind : uint64_t { kListenerTag = 1, kSignalsTag, kConnectionTag, kTerminalTag, kSpawnerTag };
constexpr uint64_t kProxySocketId = 1;  // of kListenerTag: the proxy socket; 0: the TCP port
constexpr int kKindShift = 56;

inline uint64_t Tag(Kind kind, uint64_t id) {
  return uint64_t(kind) << kKindShift | id;
}

struct WebDoor::Connection {
  uint64_t id = 0;
  UniqueFd fd;
  std::string peer;         // the peer's address as the socket gives it; "" on the proxy socket
  bool from_proxy = false;  // came through the proxy socket
  enum State { kHttp, kWebSocket, kClosing } state = kHttp;
  std::string in;          // read and not yet parsed
  HttpScan scan;           // of `in`, for the next request's header section
  uint64_t body_left = 0;  // bytes of a request's body still to skip
  OutputQueue out;
  bool answered = false;       // a request has been answered: now an idle keep-alive
  bool request_begun = false;  // bytes of the next request have come
  int64_t since_ms = 0;        // accepted, answered, or the next request begun
  int64_t progress_ms = 0;     // output last moved
  bool close_when_sent = false;
  bool write_queued = false;
  bool beats = false;  // the page hears a beat on a quiet link (web_door_resume.cpp)  // an HTTP
                       // answer waits in the door's write queue
  bool doomed = false;
  Watching watching;
  WebSocketReader frames{kMaxKeyFrame};
  uint64_t session = 0;  // 0: none
  bool pong_due = false;
  int64_t next_ping_ms = 0;
  int64_t close_by_ms = 0;  // kClosing: the peer's close frame awaited until
};

struct WebDoor::Session {
  uint64_t id = 0;
  pid_t pid = -1;  // -1 while the spawner starts it
  UniqueFd master;
  UniqueFd slave;
  uint64_t connection = 0;  // 0: gone
  std::string remote;       // QEL_REMOTE, and the address counted
  int64_t started_ms = 0;
  bool heard = false;  // a frame has come from the visitor (a key, a pong): it reads and answers
  KeyQueue keys;
  bool keys_blocked = false;  // the terminal took no more: wait until it is writable
  bool paused = false;        // output waits for a slow browser
  bool output_ended = false;
  bool exited = false;
  bool hung_up = false;
  int status = 0;
  int64_t kill_at_ms = 0;  // 0: no kill due
  std::string token;       // a page's, to take the session up again after a lost link; empty: none
  int64_t detached_until_ms = 0;  // 0: not waiting for its link
  std::string held;               // output while it waits, for the link that takes it up
  Watching watching;
};
