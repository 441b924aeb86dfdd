// The web door's HTTP answers, written in turn: each connection with an answer to send waits in
// one queue and is given a slice at a time, and each turn of the loop writes at most a few
// slices in all before it looks at its descriptors again. Thousands of connections that ask for
// xterm.js and never read then cost a visitor's keys and echoes the time of those few slices,
// not of a sweep through every one of them; while a connection waits in the queue its socket
// is not watched for writing (a socket that is full is, until it takes more).
#include <algorithm>

#include "web_door.h"
#include "web_door_parts.h"

namespace {

constexpr size_t kQueuedBytesPerTurn = 256 * 1024;

}  // namespace

void WebDoor::QueueWrite(Connection& connection) {
  if (!connection.write_queued) {
    connection.write_queued = true;
    write_queue_.push_back(connection.id);
  }
  UpdateEvents(connection);
}

void WebDoor::WriteQueued() {
  writing_queued_ = true;
  size_t budget = kQueuedBytesPerTurn;
  for (size_t turns = write_queue_.size(); turns > 0 && budget > 0 && !write_queue_.empty();
       --turns) {
    auto found = connections_.find(write_queue_.front());
    write_queue_.pop_front();
    if (found == connections_.end() || found->second->doomed) continue;
    Connection& connection = *found->second;
    connection.write_queued = false;
    size_t before = connection.out.size();
    Flush(connection);  // a slice; back in the queue if more can go at once
    if (connection.doomed) continue;
    budget -= std::min(budget, before - connection.out.size());
    // An answer sent at last: the requests pipelined behind it are taken now.
    if (connection.state == Connection::kHttp && connection.out.empty()) {
      ServeRequests(connection);
      if (!connection.doomed) UpdateEvents(connection);
    }
  }
  writing_queued_ = false;
}
