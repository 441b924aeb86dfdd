#include "terminal/terminal_pacing.h"

int64_t PauseDeadline(int64_t previous_deadline_us, int64_t now_us, int64_t length_us) {
  bool chained = now_us >= previous_deadline_us && now_us - previous_deadline_us < length_us;
  return (chained ? previous_deadline_us : now_us) + length_us;
}

void StartPacer(FramePacer& p, int64_t now_us) {
  p.terminal = TerminalAnswers::kUnknown;
  p.started_us = now_us;
  p.due = 1;
  p.last_answer_us = now_us;
  p.round_start_us = now_us;
  p.round_bytes = 0;
  p.round_trip_us = -1;
  p.bytes_per_us = 0;
}

bool MaySendFrame(FramePacer& p, int64_t now_us) {
  if (p.terminal == TerminalAnswers::kUnknown && now_us - p.started_us >= kSilenceUs) {
    p.terminal = TerminalAnswers::kSilent;
    p.due = 0;
  }
  if (p.terminal == TerminalAnswers::kAnswers && p.due > 0 &&
      now_us - p.last_answer_us >= kLostAnswerUs)
    p.due = 0;
  // Until the terminal is known, frames go out as if it were silent; their requests are counted,
  // so that a terminal that turns out to answer has them all answered before the next frame.
  return p.terminal != TerminalAnswers::kAnswers || p.due == 0;
}

bool RequestAfterFrame(FramePacer& p, int64_t now_us, size_t bytes) {
  if (p.terminal == TerminalAnswers::kSilent) return false;
  if (p.due == 0) {
    p.last_answer_us = now_us;  // the lost-answer clock starts with this request
    p.round_start_us = now_us;
    p.round_bytes = 0;
  }
  p.round_bytes += bytes;
  ++p.due;
  return true;
}

// A round is over: its shortest time is the round trip, and the time beyond that was the link
// carrying the round's bytes.
void LearnRate(FramePacer& p, int64_t now_us) {
  int64_t elapsed = now_us - p.round_start_us;
  if (p.round_trip_us < 0 || elapsed < p.round_trip_us) p.round_trip_us = elapsed;
  if (p.round_bytes < kMinChunk) return;
  int64_t carrying = elapsed - p.round_trip_us;
  p.bytes_per_us = carrying <= 1000 ? 0 : static_cast<double>(p.round_bytes) / carrying;
}

void NoteAnswer(FramePacer& p, int64_t now_us) {
  p.terminal = TerminalAnswers::kAnswers;
  p.last_answer_us = now_us;
  if (p.due == 0) return;
  if (--p.due == 0) LearnRate(p, now_us);
}

size_t FrameBudget(const FramePacer& p) {
  if (p.bytes_per_us <= 0) return SIZE_MAX;
  int64_t span = p.round_trip_us > kChunkUs ? p.round_trip_us : kChunkUs;
  double bytes = p.bytes_per_us * static_cast<double>(span);
  return bytes < kMinChunk ? kMinChunk : static_cast<size_t>(bytes);
}

int64_t PacerDeadline(const FramePacer& p) {
  if (p.terminal == TerminalAnswers::kUnknown) return p.started_us + kSilenceUs;
  if (p.terminal == TerminalAnswers::kAnswers && p.due > 0) return p.last_answer_us + kLostAnswerUs;
  return -1;
}
