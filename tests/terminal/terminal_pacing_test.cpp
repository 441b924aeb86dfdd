#include "terminal/terminal_pacing.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalPacing, PausesChainToThePreviousDeadline) {
  struct Case {
    int64_t previous, now, length, deadline;  // microseconds
  } cases[] = {
      {0, 5'000'000, 25'000, 5'025'000},          // the first pause: from now
      {1'000'000, 1'000'000, 25'000, 1'025'000},  // started right at the deadline
      {1'000'000, 1'003'000, 25'000, 1'025'000},  // 3 ms of drawing made up
      {1'000'000, 1'024'999, 25'000, 1'025'000},  // nearly a whole pause late: still chained
      {1'000'000, 1'025'000, 25'000, 1'050'000},  // a whole pause late: from now
      {1'000'000, 9'000'000, 25'000, 9'025'000},  // after waiting for a key
      {1'000'000, 900'000, 25'000, 925'000},      // a clock before the deadline: from now
  };
  for (const Case& c : cases)
    EXPECT_EQ(PauseDeadline(c.previous, c.now, c.length), c.deadline) << c.now;
}

// 75 steps with 4 ms of drawing before each pause still end 75 pauses after the first start.
TEST(TerminalPacing, DrawingTimeDoesNotAccumulateOverAFade) {
  int64_t now = 10'000'000, deadline = 0;
  for (int step = 0; step < 75; ++step) {
    now += 4'000;
    deadline = PauseDeadline(deadline, now, 25'000);
    now = deadline;
  }
  EXPECT_EQ(now, 10'000'000 + 4'000 + 75 * 25'000);
}

}  // namespace
