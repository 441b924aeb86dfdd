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
  EXPECT_TRUE(MaySendFrame(p, 1'000, false));  // not known yet: frames go, their requests counted
  EXPECT_TRUE(RequestAfterFrame(p, 1'000, 50));
  NoteAnswer(p, 2'000);  // the start-up request's
  EXPECT_EQ(p.terminal, TerminalAnswers::kAnswers);
  EXPECT_FALSE(MaySendFrame(p, 2'500, true));  // the frame's answer is still due, even settled
  NoteAnswer(p, 3'000);
  EXPECT_TRUE(MaySendFrame(p, 3'000, false));
  EXPECT_TRUE(RequestAfterFrame(p, 3'000, 50));
  EXPECT_FALSE(MaySendFrame(p, 900'000, false));  // far past the silence timeout: still waits
  EXPECT_EQ(PacerDeadline(p), 3'000 + kLostAnswerUs);
  NoteAnswer(p, 901'000);
  NoteAnswer(p, 902'000);  // one too many
  EXPECT_EQ(p.due, 0u);
  EXPECT_TRUE(MaySendFrame(p, 902'000, false));
  EXPECT_EQ(PacerDeadline(p), -1);
}

// Until the start-up request is answered, frames go as for a silent terminal: a fade step waits
// for the slowest link to carry what went before, the settled screen does not.
TEST(TerminalPacing, SilentTerminalIsFoundByTheUnansweredStartUpRequest) {
  FramePacer p;
  StartPacer(p, 0);
  EXPECT_TRUE(RequestAfterFrame(p, 10, 3000));  // a whole screen at start-up
  EXPECT_EQ(PacerDeadline(p), kSilenceUs);
  EXPECT_FALSE(MaySendFrame(p, kSilenceUs - 1, false));
  EXPECT_TRUE(MaySendFrame(p, kSilenceUs - 1, true));
  EXPECT_EQ(p.terminal, TerminalAnswers::kUnknown);
  EXPECT_TRUE(MaySendFrame(p, kSilenceUs, true));
  EXPECT_EQ(p.terminal, TerminalAnswers::kSilent);
  EXPECT_FALSE(RequestAfterFrame(p, kSilenceUs, 3000));  // no more requests
  EXPECT_EQ(FrameBudget(p, kSilenceUs, true), SIZE_MAX);
  NoteAnswer(p, kSilenceUs + 5'000);  // it answers after all, just slowly
  EXPECT_EQ(p.terminal, TerminalAnswers::kAnswers);
  EXPECT_TRUE(MaySendFrame(p, kSilenceUs + 5'000, false));

  StartPacer(p, 0);
  RequestAfterFrame(p, 0, 125);          // 128 bytes with its request
  EXPECT_EQ(PacerDeadline(p), 133'334);  // the bucket refills before the silence timeout
  EXPECT_FALSE(MaySendFrame(p, 133'333, false));
  EXPECT_TRUE(MaySendFrame(p, 133'334, false));
}

// Whether an answer may be coming, for the key decoder, which holds an ESC while one may: every
// request sent and not answered counts, also those the silence or lost-answer timeouts gave up
// on, until kLostAnswerUs after the last request.
TEST(TerminalPacing, AnswersStayDueAcrossTheTimeouts) {
  FramePacer p;
  StartPacer(p, 0);
  EXPECT_TRUE(AnswerDue(p, 0));
  EXPECT_TRUE(RequestAfterFrame(p, 100'000, 200));
  EXPECT_TRUE(MaySendFrame(p, kSilenceUs, true));
  ASSERT_EQ(p.terminal, TerminalAnswers::kSilent);
  EXPECT_TRUE(AnswerDue(p, kSilenceUs)) << "two requests are out, found slow to answer";
  NoteAnswer(p, 600'000);
  EXPECT_TRUE(AnswerDue(p, 600'000));
  NoteAnswer(p, 650'000);
  EXPECT_FALSE(AnswerDue(p, 650'000));
  NoteAnswer(p, 700'000);  // one more than was asked for changes nothing
  EXPECT_FALSE(AnswerDue(p, 700'000));
  EXPECT_TRUE(RequestAfterFrame(p, 1'000'000, 200));
  EXPECT_TRUE(AnswerDue(p, 1'000'000));

  // A terminal that never answers owes nothing once the last request is kLostAnswerUs old.
  StartPacer(p, 0);
  EXPECT_TRUE(RequestAfterFrame(p, 100'000, 200));
  EXPECT_TRUE(MaySendFrame(p, kSilenceUs, true));
  EXPECT_TRUE(AnswerDue(p, 100'000 + kLostAnswerUs - 1));
  EXPECT_FALSE(AnswerDue(p, 100'000 + kLostAnswerUs));

  // An answering terminal's answer held past the lost-answer timeout may still come.
  StartPacer(p, 0);
  NoteAnswer(p, 1'000);
  EXPECT_TRUE(RequestAfterFrame(p, 2'000, 200));
  EXPECT_TRUE(MaySendFrame(p, 2'000 + kLostAnswerUs, true));
  EXPECT_EQ(p.due, 0u);
  EXPECT_FALSE(AnswerDue(p, 2'000 + kLostAnswerUs));
  EXPECT_TRUE(RequestAfterFrame(p, 2'000 + kLostAnswerUs, 200));
  EXPECT_TRUE(AnswerDue(p, 2'000 + kLostAnswerUs));
  NoteAnswer(p, 3'000 + kLostAnswerUs);  // the late one
  EXPECT_TRUE(AnswerDue(p, 3'000 + kLostAnswerUs)) << "the second is still out";
  NoteAnswer(p, 4'000 + kLostAnswerUs);
  EXPECT_FALSE(AnswerDue(p, 4'000 + kLostAnswerUs));
}

// A silent terminal's frames against the slowest link, 960 bytes a second: a frame that will be
// replaced waits until 128 bytes have been carried since what went before, and takes 128; the
// settled screen goes at once and whole, and the frames after it wait until it is carried.
TEST(TerminalPacing, SilentTerminalFramesKeepToTheSlowestLink) {
  struct Case {
    size_t sent;       // bytes of the frame sent at t0
    int64_t after_us;  // when the next frame is asked for, after t0
    bool settled;      // whether that one stands while the program waits for a key
    bool may;          // whether it may go
    size_t budget;     // and its bytes, when it may
    int64_t deadline;  // PacerDeadline, after t0
  } cases[] = {
      {128, 1'000, false, false, 0, 133'334},
      {128, 133'333, false, false, 0, 133'334},
      {128, 133'334, false, true, kMinChunk, 133'334},
      {128, 10'000'000, false, true, kMinChunk, 133'334},  // a long idle fills no more than that
      {128, 1'000, true, true, SIZE_MAX, 133'334},         // a key's highlight: at once
      {3'840, 3'999'999, false, false, 0, 4'000'000},      // a whole screen is carried first
      {3'840, 4'000'000, false, true, kMinChunk, 4'000'000},
      {3'840, 1'000, true, true, SIZE_MAX, 4'000'000},
  };
  const int64_t t0 = kSilenceUs + 1'000'000;
  for (const Case& c : cases) {
    FramePacer p;
    StartPacer(p, 0);
    ASSERT_TRUE(MaySendFrame(p, kSilenceUs, true));
    ASSERT_EQ(p.terminal, TerminalAnswers::kSilent);
    EXPECT_FALSE(RequestAfterFrame(p, t0, c.sent));
    EXPECT_EQ(PacerDeadline(p) - t0, c.deadline) << c.sent;
    int64_t now = t0 + c.after_us;
    EXPECT_EQ(MaySendFrame(p, now, c.settled), c.may) << c.sent << " at " << c.after_us;
    if (c.may) {
      EXPECT_EQ(FrameBudget(p, now, c.settled), c.budget) << c.sent << " at " << c.after_us;
    }
  }
}

// Room coming back after a refused write shows the reader's rate: here the kernel first makes
// 4,040 bytes of room on its own, then 3,584 at a time as the reader takes them (as measured on
// Linux). The rate learnt is never above the reader's, and never below the slowest link.
TEST(TerminalPacing, SilentTerminalLearnsTheRateFromRoomComingBack) {
  struct Case {
    double reader_bytes_per_s;
    int steps;         // of 3,584 bytes
    double low, high;  // the rate learnt, bytes a second
  } cases[] = {
      {100'000, 0, 960, 960},          // the kernel's own room alone shows nothing
      {100'000, 2, 40'000, 100'000},   // a low bound at first, closer as the room keeps coming
      {100'000, 28, 90'000, 100'000},  // 1,000,000 bit/s
      {5'600, 10, 4'500, 5'600},       // 56,000 bit/s
      {960, 6, 960, 960},              // 9,600 bit/s: no faster than assumed
  };
  constexpr size_t kStep = 3'584;
  for (const Case& c : cases) {
    FramePacer p;
    StartPacer(p, 0);
    MaySendFrame(p, kSilenceUs, true);
    int64_t full_us = kSilenceUs + 1'000;
    NoteWrite(p, full_us, 0, true);
    NoteWrite(p, full_us + 1'000, 4'040, true);
    int64_t step_us = static_cast<int64_t>(kStep / c.reader_bytes_per_s * 1e6);
    int64_t now = full_us;
    for (int step = 1; step <= c.steps; ++step) {
      now = full_us + step * step_us;
      NoteWrite(p, now, kStep, true);
    }
    double learnt = p.link_bytes_per_us * 1e6;
    EXPECT_GE(learnt, c.low - 1) << c.reader_bytes_per_s << ", " << c.steps << " steps";
    EXPECT_LE(learnt, c.high + 1) << c.reader_bytes_per_s << ", " << c.steps << " steps";
    // Fade steps now take kChunkUs of the rate learnt.
    double bucket = learnt * kChunkUs / 1e6;
    EXPECT_NEAR(static_cast<double>(FrameBudget(p, now + 1'000'000, false)),
                bucket < kMinChunk ? kMinChunk : bucket, 1);
  }
}

// A write that took all it was given shows the buffer had room: bytes taken after it, however
// fast, tell nothing of the reader until a write is refused again.
TEST(TerminalPacing, RoomToSpareShowsNoRate) {
  FramePacer p;
  StartPacer(p, 0);
  MaySendFrame(p, kSilenceUs, true);
  NoteWrite(p, 500'000, 0, true);
  NoteWrite(p, 501'000, 3'000, false);
  for (int64_t t = 502'000; t < 600'000; t += 1'000) NoteWrite(p, t, 3'000, false);
  EXPECT_EQ(p.link_bytes_per_us, kSlowestLinkBytesPerUs);
  NoteWrite(p, 600'000, 0, true);  // full again: from here on it counts
  for (int64_t t = 610'000; t <= 700'000; t += 10'000) NoteWrite(p, t, 3'584, true);
  EXPECT_NEAR(p.link_bytes_per_us, (10 * 3'584.0 - kKernelSlack) / 100'000, 1e-9);
}

// An answer lost for kLostAnswerUs no longer holds the frames back.
TEST(TerminalPacing, LostAnswerStopsHoldingFrames) {
  FramePacer p;
  StartPacer(p, 0);
  NoteAnswer(p, 1'000);
  RequestAfterFrame(p, 2'000, 100);
  EXPECT_FALSE(MaySendFrame(p, 2'000 + kLostAnswerUs - 1, false));
  EXPECT_TRUE(MaySendFrame(p, 2'000 + kLostAnswerUs, false));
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
    NoteAnswer(p, c.round_trip_us);  // the start-up request: nothing before it
    int64_t now = c.round_trip_us;
    EXPECT_EQ(FrameBudget(p, now, false), kProbeChunk) << "no round has told the rate yet";
    size_t bytes = 4'000;
    RequestAfterFrame(p, now, bytes);
    now += c.round_trip_us + static_cast<int64_t>(bytes / c.bytes_per_s * 1e6);
    NoteAnswer(p, now);
    size_t budget = FrameBudget(p, now, false);
    EXPECT_EQ(FrameBudget(p, now, true), budget) << "settled or not, an answering terminal alike";
    if (c.budget == SIZE_MAX)
      EXPECT_EQ(budget, SIZE_MAX) << c.bytes_per_s;
    else
      EXPECT_NEAR(static_cast<double>(budget), static_cast<double>(c.budget), 2) << c.bytes_per_s;
  }
}

}  // namespace
