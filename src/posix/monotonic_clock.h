// The monotonic clock, the one the program and the runner measure pauses and limits by.
#pragma once

#include <cstdint>

// Microseconds on the monotonic clock (since some fixed point in the past).
int64_t MonotonicUs();

// Milliseconds on the same clock.
inline int64_t MonotonicMs() {
  return MonotonicUs() / 1000;
}
