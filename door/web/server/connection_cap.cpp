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

size_t ConnectionLimit(size_t wanted, size_t sessions, size_t file_limit) {
  size_t room =
      file_limit > kSpareDescriptors + sessions ? file_limit - kSpareDescriptors - sessions : 0;
  return std::max(kLeastConnections, std::min(wanted, room));
}

ConnectionCap::Admission ConnectionCap::Admit(uint64_t id) {
  uint64_t dropped = 0;
  if (open_.size() >= limit_) {
    if (waiting_.empty()) return {false, 0};
    dropped = waiting_.begin()->second;
    Forget(dropped);
  }
  waiting_.emplace(next_order_, id);
  open_[id] = next_order_++;
  return {true, dropped};
}

void ConnectionCap::Busy(uint64_t id) {
  auto found = open_.find(id);
  if (found == open_.end() || found->second == 0) return;
  waiting_.erase(found->second);
  found->second = 0;
}

void ConnectionCap::Idle(uint64_t id) {
  auto found = open_.find(id);
  if (found == open_.end()) return;
  if (found->second != 0) waiting_.erase(found->second);
  waiting_.emplace(next_order_, id);
  found->second = next_order_++;
}

void ConnectionCap::Forget(uint64_t id) {
  auto found = open_.find(id);
  if (found == open_.end()) return;
  if (found->second != 0) waiting_.erase(found->second);
  open_.erase(found);
}
