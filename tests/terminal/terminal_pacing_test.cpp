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

// A terminal that answers: after the start-up answer, a frame waits for the answer to the one
// before it; answers to requests never made (late ones) change nothing.
TEST(TerminalPacing, AnsweringTerminalHasOneFrameInFlight) {
  FramePacer p;
  StartPacer(p, 0);
  EXPECT_TRUE(MaySendFrame(p, 1'000));  // not known yet: frames go, their requests counted
  EXPECT_TRUE(RequestAfterFrame(p, 1'000, 50));
  NoteAnswer(p, 2'000);  // the start-up request's
  EXPECT_EQ(p.terminal, TerminalAnswers::kAnswers);
  EXPECT_FALSE(MaySendFrame(p, 2'500));  // the frame's answer is still due
  NoteAnswer(p, 3'000);
  EXPECT_TRUE(MaySendFrame(p, 3'000));
  EXPECT_TRUE(RequestAfterFrame(p, 3'000, 50));
  EXPECT_FALSE(MaySendFrame(p, 900'000));  // far past the silence timeout: still waits
  EXPECT_EQ(PacerDeadline(p), 3'000 + kLostAnswerUs);
  NoteAnswer(p, 901'000);
  NoteAnswer(p, 902'000);  // one too many
  EXPECT_EQ(p.due, 0u);
  EXPECT_TRUE(MaySendFrame(p, 902'000));
  EXPECT_EQ(PacerDeadline(p), -1);
}

TEST(TerminalPacing, SilentTerminalIsPacedByWritabilityAlone) {
  FramePacer p;
  StartPacer(p, 0);
  EXPECT_EQ(PacerDeadline(p), kSilenceUs);
  EXPECT_TRUE(RequestAfterFrame(p, 10, 3000));
  EXPECT_TRUE(MaySendFrame(p, kSilenceUs - 1));
  EXPECT_EQ(p.terminal, TerminalAnswers::kUnknown);
  EXPECT_TRUE(MaySendFrame(p, kSilenceUs));
  EXPECT_EQ(p.terminal, TerminalAnswers::kSilent);
  EXPECT_FALSE(RequestAfterFrame(p, kSilenceUs, 3000));  // no more requests
  EXPECT_EQ(FrameBudget(p), SIZE_MAX);
  EXPECT_EQ(PacerDeadline(p), -1);
  NoteAnswer(p, kSilenceUs + 5'000);  // it answers after all, just slowly
  EXPECT_EQ(p.terminal, TerminalAnswers::kAnswers);
  EXPECT_TRUE(MaySendFrame(p, kSilenceUs + 5'000));
}

// An answer lost for kLostAnswerUs no longer holds the frames back.
TEST(TerminalPacing, LostAnswerStopsHoldingFrames) {
  FramePacer p;
  StartPacer(p, 0);
  NoteAnswer(p, 1'000);
  RequestAfterFrame(p, 2'000, 100);
  EXPECT_FALSE(MaySendFrame(p, 2'000 + kLostAnswerUs - 1));
  EXPECT_TRUE(MaySendFrame(p, 2'000 + kLostAnswerUs));
}

// The rate comes from the time a round takes beyond the shortest round (the round trip): 9,600
// bit/s carries 960 bytes a second, so a frame is kept to about 40 ms of it (the least chunk);
// 56,000 bit/s to 224 bytes; a link that carries a frame within a millisecond sets no limit.
TEST(TerminalPacing, FrameBudgetFollowsTheLearntRate) {
  struct Case {
    double bytes_per_s;
    int64_t round_trip_us;
    size_t budget;
  } cases[] = {
      {960, 2'000, kMinChunk},
      {5'600, 2'000, 224},
      {5'600, 100'000, 560},  // a long round trip: as much as it carries in one
      {100e6, 2'000, SIZE_MAX},
  };
  for (const Case& c : cases) {
    FramePacer p;
    StartPacer(p, 0);
    EXPECT_EQ(FrameBudget(p), SIZE_MAX);
    NoteAnswer(p, c.round_trip_us);  // the start-up request: nothing before it
    int64_t now = c.round_trip_us;
    size_t bytes = 4'000;
    RequestAfterFrame(p, now, bytes);
    now += c.round_trip_us + static_cast<int64_t>(bytes / c.bytes_per_s * 1e6);
    NoteAnswer(p, now);
    size_t budget = FrameBudget(p);
    if (c.budget == SIZE_MAX)
      EXPECT_EQ(budget, SIZE_MAX) << c.bytes_per_s;
    else
      EXPECT_NEAR(static_cast<double>(budget), static_cast<double>(c.budget), 2) << c.bytes_per_s;
  }
}

}  // namespace
