#include "terminal/terminal_pacing.h"

#include <cmath>

int64_t PauseDeadline(int64_t previous_deadline_us, int64_t now_us, int64_t length_us) {
  bool chained = now_us >= previous_deadline_us && now_us - previous_deadline_us < length_us;
  return (chained ? previous_deadline_us : now_us) + length_us;
}

namespace {

// The most the bucket of a terminal that does not answer holds: kChunkUs of the assumed rate.
double BucketSize(const FramePacer& p) {
  double size = p.link_bytes_per_us * static_cast<double>(kChunkUs);
  return size < kMinChunk ? kMinChunk : size;
}

// What that bucket holds at `now_us`.
double BucketAt(const FramePacer& p, int64_t now_us) {
  double filled = p.bucket + p.link_bytes_per_us * static_cast<double>(now_us - p.bucket_at_us);
  double size = BucketSize(p);
  return filled < size ? filled : size;
}

// A round is over: its shortest time is the round trip, and the time beyond that was the link
// carrying the round's bytes.
void LearnRate(FramePacer& p, int64_t now_us) {
  int64_t elapsed = now_us - p.round_start_us;
  if (p.round_trip_us < 0 || elapsed < p.round_trip_us) p.round_trip_us = elapsed;
  if (p.round_bytes < kMinChunk) return;
  p.rate_measured = true;
  int64_t carrying = elapsed - p.round_trip_us;
  p.bytes_per_us = carrying <= 1000 ? 0 : static_cast<double>(p.round_bytes) / carrying;
}

// The bytes taken since the buffer was last found full, less what the kernel may have made room
// for on its own, were carried away by the reader: the link is at least that fast.
void LearnLinkRate(FramePacer& p, int64_t now_us) {
  int64_t span = now_us - p.full_since_us;
  if (p.full_taken <= kKernelSlack || span <= 0) return;
  double rate = static_cast<double>(p.full_taken - kKernelSlack) / static_cast<double>(span);
  if (rate <= p.link_bytes_per_us) return;
  p.bucket = BucketAt(p, now_us);  // what was carried at the old rate stays carried
  p.bucket_at_us = now_us;
  p.link_bytes_per_us = rate;
}

}  // namespace

void StartPacer(FramePacer& p, int64_t now_us) {
  p.terminal = TerminalAnswers::kUnknown;
  p.started_us = now_us;
  p.due = 1;
  p.last_answer_us = now_us;
  p.round_start_us = now_us;
  p.round_bytes = 0;
  p.round_trip_us = -1;
  p.bytes_per_us = 0;
  p.rate_measured = false;
  p.link_bytes_per_us = kSlowestLinkBytesPerUs;
  p.bucket = BucketSize(p);
  p.bucket_at_us = now_us;
  p.full_since_us = -1;
  p.full_taken = 0;
  p.unanswered = 1;
  p.last_request_us = now_us;
}

bool MaySendFrame(FramePacer& p, int64_t now_us, bool settled) {
  if (p.terminal == TerminalAnswers::kUnknown && now_us - p.started_us >= kSilenceUs) {
    p.terminal = TerminalAnswers::kSilent;
    p.due = 0;
  }
  if (p.terminal == TerminalAnswers::kAnswers && p.due > 0 &&
      now_us - p.last_answer_us >= kLostAnswerUs)
    p.due = 0;
  if (p.terminal == TerminalAnswers::kAnswers) return p.due == 0;
  // Until the terminal is known, frames go out as if it were silent; their requests are counted,
  // so that a terminal that turns out to answer has them all answered before the next frame.
  return settled || BucketAt(p, now_us) >= kMinChunk;
}

bool RequestAfterFrame(FramePacer& p, int64_t now_us, size_t bytes) {
  bool request = p.terminal != TerminalAnswers::kSilent;
  size_t sent = bytes + (request ? kRequestBytes : 0);
  p.bucket = BucketAt(p, now_us) - static_cast<double>(sent);
  p.bucket_at_us = now_us;
  if (!request) return false;
  ++p.unanswered;
  p.last_request_us = now_us;
  if (p.due == 0) {
    p.last_answer_us = now_us;  // the lost-answer clock starts with this request
    p.round_start_us = now_us;
    p.round_bytes = 0;
  }
  p.round_bytes += sent;
  ++p.due;
  return true;
}

void NoteWrite(FramePacer& p, int64_t now_us, size_t taken, bool full) {
  if (p.full_since_us >= 0) {
    p.full_taken += taken;
    LearnLinkRate(p, now_us);
  }
  if (!full) {
    p.full_since_us = -1;  // the buffer may have room to spare: what it takes next shows nothing
  } else if (p.full_since_us < 0) {
    p.full_since_us = now_us;
    p.full_taken = 0;
  }
}

void NoteAnswer(FramePacer& p, int64_t now_us) {
  p.terminal = TerminalAnswers::kAnswers;
  p.last_answer_us = now_us;
  if (p.unanswered > 0) --p.unanswered;
  if (p.due == 0) return;
  if (--p.due == 0) LearnRate(p, now_us);
}

size_t FrameBudget(const FramePacer& p, int64_t now_us, bool settled) {
  if (p.terminal != TerminalAnswers::kAnswers) {
    if (settled) return SIZE_MAX;
    double held = BucketAt(p, now_us);
    return held < kMinChunk ? kMinChunk : static_cast<size_t>(held);
  }
  if (!p.rate_measured) return kProbeChunk;
  if (p.bytes_per_us <= 0) return SIZE_MAX;
  int64_t span = p.round_trip_us > kChunkUs ? p.round_trip_us : kChunkUs;
  double bytes = p.bytes_per_us * static_cast<double>(span);
  return bytes < kMinChunk ? kMinChunk : static_cast<size_t>(bytes);
}

bool AnswerDue(const FramePacer& p, int64_t now_us) {
  return p.unanswered > 0 && now_us - p.last_request_us < kLostAnswerUs;
}

int64_t PacerDeadline(const FramePacer& p) {
  if (p.terminal == TerminalAnswers::kAnswers)
    return p.due > 0 ? p.last_answer_us + kLostAnswerUs : -1;
  double lack = kMinChunk - BucketAt(p, p.bucket_at_us);
  int64_t filled = p.bucket_at_us;
  if (lack > 0) filled += static_cast<int64_t>(std::ceil(lack / p.link_bytes_per_us));
  if (p.terminal == TerminalAnswers::kSilent) return filled;
  int64_t silence = p.started_us + kSilenceUs;
  return filled < silence ? filled : silence;
}
