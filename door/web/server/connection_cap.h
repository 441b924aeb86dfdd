// A cap on the door's open TCP connections, fair to visitors who finish their requests: at the
// cap, a new connection does not wait; the oldest one that has no request being answered and no
// session (a request whose headers have not all come, or an idle keep-alive) is dropped for it.
// Thousands of slow, unfinished requests so only ever push each other out, while a page request,
// which sends its headers at once, gets through. Connections on their way out (refused, closing)
// go before any of those. Only when every connection is busy is the new one refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

// The soft limit of open files of this process; SIZE_MAX when there is none.
size_t OpenFileLimit();

// The cap to use: `wanted`, lowered to what `file_limit` leaves beside `sessions` sessions (each
// holds its socket and its terminal) and the server's own few files; at least 16.
size_t ConnectionLimit(size_t wanted, size_t sessions, size_t file_limit);

class ConnectionCap {
 public:
  explicit ConnectionCap(size_t limit) : limit_(limit) {}

  struct Admission {
    bool taken;        // false: the new connection is to be closed
    uint64_t dropped;  // a waiting connection to close for it; 0: none
  };

  // A new connection `id` (never 0); counted unless refused, and waiting.
  Admission Admit(uint64_t id);

  // A request is being answered on `id`, or it carries a session: not to be dropped.
  void Busy(uint64_t id);

  // `id`'s answer is sent; it waits for a next request, as the newest of the waiting.
  void Idle(uint64_t id);

  // `id` is closing (a refusal, a close handshake): dropped before any waiting one.
  void Closing(uint64_t id);

  // `id` is closed.
  void Forget(uint64_t id);

  size_t limit() const { return limit_; }
  size_t open() const { return open_.size(); }

 private:
  size_t limit_;
  // The droppable, first dropped first: closing ones (rank 0), then waiting (rank 1), each oldest
  // first. A key of order 0 is none: the connection is busy.
  using Key = std::pair<int, uint64_t>;  // rank, order
  void Queue(uint64_t id, int rank);
  std::unordered_map<uint64_t, Key> open_;  // id -> its key in droppable_
  std::map<Key, uint64_t> droppable_;       // -> id
  uint64_t next_order_ = 1;
};
