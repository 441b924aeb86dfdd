/*
 * Turns both limits into one poll timeout and keeps the first reason to end.
 */
#include "runner/session_limits.h"

#include <limits.h>

#include <algorithm>

void SessionLimits::End(RelayEnd why) {
  if (ending_) return;
  ending_ = true;
  end_ = why;
}

// With 60 idle seconds, the last key at 10000 and now 65000, 5000 ms are left; a `most_ms` of 1000
// gives 1000.
int SessionLimits::UntilLimit(long long now_ms, int most_ms) {
  long long wait = most_ms < 0 ? LLONG_MAX : most_ms;
  if (idle_seconds_ > 0) {
    long long left = last_key_ms_ + idle_seconds_ * 1000LL - now_ms;
    if (left <= 0) End(RelayEnd::kIdle);
    wait = std::min(wait, std::max(left, 0LL));
  }
  if (max_time_seconds_ > 0) {
    long long left = started_ms_ + max_time_seconds_ * 1000LL - now_ms;
    if (left <= 0) End(RelayEnd::kMaxTime);
    wait = std::min(wait, std::max(left, 0LL));
  }
  if (wait == LLONG_MAX) return -1;
  return static_cast<int>(std::min<long long>(wait, INT_MAX));
}
