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

bool RequestAfterFrame(FramePacer& p, int64_t now_us) {
  if (p.terminal == TerminalAnswers::kSilent) return false;
  if (p.due == 0) p.last_answer_us = now_us;  // the lost-answer clock starts with this request
  ++p.due;
  return true;
}

void NoteAnswer(FramePacer& p, int64_t now_us) {
  p.terminal = TerminalAnswers::kAnswers;
  if (p.due > 0) --p.due;
  p.last_answer_us = now_us;
}

int64_t PacerDeadline(const FramePacer& p) {
  if (p.terminal == TerminalAnswers::kUnknown) return p.started_us + kSilenceUs;
  if (p.terminal == TerminalAnswers::kAnswers && p.due > 0) return p.last_answer_us + kLostAnswerUs;
  return -1;
}
