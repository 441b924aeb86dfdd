// Milliseconds with their fraction on the program's monotonic clock: what the tests and the
// benchmarks time by.
#pragma once

#include "posix/monotonic_clock.h"

inline double NowMs() {
  return static_cast<double>(MonotonicUs()) / 1000.0;
}
