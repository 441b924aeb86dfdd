/*
 * Two structures are kept in step: a hash map from each counted connection to its key, and a map
 * ordered by key whose first entry is dropped at the cap. Busy connections appear in the first
 * only. Queue, Busy and Forget erase the old key from the ordered map before it is replaced or
 * lost.
 */
#include "connection_cap.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr size_t kSpareDescriptors = 64;  // the server's own files, the runners' start, the log
constexpr size_t kLeastConnections = 16;

}  // namespace

size_t OpenFileLimit() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return size_t(limit.rlim_cur);
}

// With a file limit of 1024 and 100 sessions, 860 descriptors remain, so a wanted 2000 becomes
// 860. The comparison comes before the unsigned subtraction, which could otherwise wrap.
size_t ConnectionLimit(size_t wanted, size_t sessions, size_t file_limit) {
  size_t room =
      file_limit > kSpareDescriptors + sessions ? file_limit - kSpareDescriptors - sessions : 0;
  return std::max(kLeastConnections, std::min(wanted, room));
}

ConnectionCap::Admission ConnectionCap::Admit(uint64_t id) {
  uint64_t dropped = 0;
  if (open_.size() >= limit_) {
    if (droppable_.empty()) return {false, 0};
    dropped = droppable_.begin()->second;
    Forget(dropped);
  }
  // Order 0 tells Queue that there is no old key to erase.
  open_[id] = Key(0, 0);
  Queue(id, 1);
  return {true, dropped};
}

void ConnectionCap::Queue(uint64_t id, int rank) {
  auto found = open_.find(id);
  if (found == open_.end()) return;
  if (found->second.second != 0) droppable_.erase(found->second);
  found->second = Key(rank, next_order_++);
  droppable_.emplace(found->second, id);
}

void ConnectionCap::Busy(uint64_t id) {
  auto found = open_.find(id);
  if (found == open_.end() || found->second.second == 0) return;
  droppable_.erase(found->second);
  found->second = Key(0, 0);
}

void ConnectionCap::Idle(uint64_t id) {
  Queue(id, 1);
}

void ConnectionCap::Closing(uint64_t id) {
  auto found = open_.find(id);
  // A connection already closing keeps its place in the order.
  if (found == open_.end() || (found->second.second != 0 && found->second.first == 0)) return;
  Queue(id, 0);
}

void ConnectionCap::Forget(uint64_t id) {
  auto found = open_.find(id);
  if (found == open_.end()) return;
  if (found->second.second != 0) droppable_.erase(found->second);
  open_.erase(found);
}
