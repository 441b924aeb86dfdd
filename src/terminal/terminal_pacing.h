// How the terminal console paces itself: pauses chained on the monotonic clock, and frames paced
// by a round trip through the terminal. Pure: times go in, decisions come out; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>

// When a pause ends. Pauses are chained: a fade is 75 pauses of 25 ms with drawing between them,
// and the drawing time must not add up over the fade.
//
// The deadline of a pause of `length_us` that starts at `now_us` on the monotonic clock. A pause
// that starts less than its own length after the previous pause's deadline is scheduled from that
// deadline, so it makes up the time spent since; one that starts later (the program waited for a
// key, or fell far behind) is scheduled from now.
int64_t PauseDeadline(int64_t previous_deadline_us, int64_t now_us, int64_t length_us);

// Frame pacing. The kernel holds 12-20 KB of a pseudo-terminal's output unread before a write
// blocks, seconds of a slow link, and nothing tells how much of it is still unread. So each frame
// is followed by the primary device-attributes request (ESC [ c): the terminal answers only once
// it has taken everything sent before it, and the next frame waits for that answer. About one
// frame is then in flight, and a frame built later shows the newest state. A terminal that never
// answers is found by the start-up request going unanswered for kSilenceUs; frames then go out
// as fast as the terminal takes them.
constexpr int64_t kSilenceUs = 400'000;
// An answer missing for this long is taken as lost (a terminal that stopped answering): the
// frames go on. Longer than one full screen takes at 9,600 bit/s.
constexpr int64_t kLostAnswerUs = 8'000'000;

enum class TerminalAnswers {
  kUnknown,  // the start-up request is out, no answer yet
  kAnswers,  // an answer came: frames wait for theirs
  kSilent,   // the start-up request went unanswered: frames are paced by writability alone
};

// A frame's bytes are also kept within what the link carries in about kChunkUs (or one round
// trip, when that is longer), so that the terminal is never more than that behind the newest
// state: the rate is learnt from the round trips, the round trip itself from the shortest one.
constexpr int64_t kChunkUs = 40'000;
constexpr size_t kMinChunk = 128;  // bytes; also the least a round must carry to tell the rate

struct FramePacer {
  TerminalAnswers terminal;
  int64_t started_us;      // when the start-up request went out
  unsigned due;            // requests sent and not yet answered
  int64_t last_answer_us;  // when the last answer came, or when requests started being due
  int64_t round_start_us;  // when the first request still due went out
  size_t round_bytes;      // bytes sent since then, requests included
  int64_t round_trip_us;   // the shortest round seen, -1 before any
  double bytes_per_us;     // the link's rate as learnt, 0 while not known or too fast to tell
};

// The start-up request goes out at `now_us`.
void StartPacer(FramePacer& p, int64_t now_us);

// Whether a frame may be sent now. Passes the silence and lost-answer timeouts first.
bool MaySendFrame(FramePacer& p, int64_t now_us);

// Whether a request follows the frame of `bytes` about to be sent; counts it as due when it does.
bool RequestAfterFrame(FramePacer& p, int64_t now_us, size_t bytes);

// How many bytes the next frame may take before it stops (SIZE_MAX: no limit).
size_t FrameBudget(const FramePacer& p);

// An answer came at `now_us`. Answers beyond those due (late ones, after a timeout) only show
// that the terminal answers.
void NoteAnswer(FramePacer& p, int64_t now_us);

// When MaySendFrame may next change its mind by a timeout, or -1 when no timeout is running.
int64_t PacerDeadline(const FramePacer& p);
