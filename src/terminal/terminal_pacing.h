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
// answers is found by the start-up request going unanswered for kSilenceUs.
constexpr int64_t kSilenceUs = 400'000;
// An answer missing for this long is taken as lost (a terminal that stopped answering): the
// frames go on. Longer than one full screen takes at 9,600 bit/s.
constexpr int64_t kLostAnswerUs = 8'000'000;
constexpr size_t kRequestBytes = 3;  // ESC [ c

enum class TerminalAnswers {
  kUnknown,  // the start-up request is out, no answer yet: paced as a silent terminal meanwhile
  kAnswers,  // an answer came: frames wait for theirs
  kSilent,   // the start-up request went unanswered: frames are paced by the assumed link rate
};

// A frame's bytes are also kept within what the link carries in about kChunkUs (or one round
// trip, when that is longer), so that the terminal is never more than that behind the newest
// state: the rate is learnt from the round trips, the round trip itself from the shortest one.
constexpr int64_t kChunkUs = 40'000;
constexpr size_t kMinChunk = 128;  // bytes; also the least a round must carry to tell the rate
// Until a round has carried kMinChunk bytes, an answering terminal's rate is not known: its
// frames take at most this much, so that a slow link is found before a whole screen is queued
// on it (3 s at 9,600 bit/s), at the cost of one round trip on a fast one.
constexpr size_t kProbeChunk = 2 * kMinChunk;

// A terminal that does not answer gives no round trips, so its link is taken to be the slowest
// one served, 9,600 bit/s, until writes show it faster. Frames that will soon be replaced (a fade
// step, a frame before a timed pause) go out only as far as that rate has carried away what went
// before: a bucket of at most kChunkUs of the rate (kMinChunk at least) fills with time, and such
// a frame waits until it holds kMinChunk, then takes what it holds. A frame cut short goes on
// from what was really sent, so the last state always arrives. The frame that stands while the
// program waits for a key (settled) goes out at once and whole, and its bytes are owed to the
// bucket, so the frames after it wait until the link is taken to have carried it.
//
// Only a full buffer shows the rate: once a write finds no room, every byte taken later made room
// by the reader taking one, except for what the kernel moves on its own from its write buffer
// into its line buffer (measured up to 4,040 bytes of its 4,096). So from the first refused write
// on, the rate is at least (bytes taken since - kKernelSlack) / time since; the assumed rate rises
// to the highest such figure, and never falls, since each is only a lower bound. Frames paced so
// never fill the buffer themselves; it fills when settled screens come faster than the link takes
// them. Filling it on purpose to find out would cost a 9,600 bit/s link about 20 s of stale frames.
constexpr double kSlowestLinkBytesPerUs = 960e-6;  // 9,600 bit/s at 10 bits a byte
constexpr size_t kKernelSlack = 8'192;             // bytes; twice the line buffer, to be safe

struct FramePacer {
  TerminalAnswers terminal;
  int64_t started_us;      // when the start-up request went out
  unsigned due;            // requests sent and not yet answered
  int64_t last_answer_us;  // when the last answer came, or when requests started being due
  int64_t round_start_us;  // when the first request still due went out
  size_t round_bytes;      // bytes sent since then, requests included
  int64_t round_trip_us;   // the shortest round seen, -1 before any
  double bytes_per_us;     // the link's rate as learnt, 0 while not known or too fast to tell
  bool rate_measured;      // a round has carried kMinChunk bytes: bytes_per_us tells
  // Not answering (kUnknown, kSilent):
  double link_bytes_per_us;  // the rate assumed, kSlowestLinkBytesPerUs or more
  double bucket;             // bytes at bucket_at_us; below 0 while a settled frame is owed
  int64_t bucket_at_us;
  int64_t full_since_us;  // when a write last found no room, -1 since one took all it was given
  size_t full_taken;      // bytes taken since then
  // Requests sent and not answered, whatever the timeouts made of `due`: answers to requests
  // given up on may still be on their way, and the key decoder must know one may be coming.
  unsigned unanswered;
  int64_t last_request_us;  // when the last request went out
};

// The start-up request goes out at `now_us`.
void StartPacer(FramePacer& p, int64_t now_us);

// Whether a frame may be sent now; `settled`: it stands while the program waits for a key (an
// answering terminal's frames wait for their answers alike). Passes the silence and lost-answer
// timeouts first.
bool MaySendFrame(FramePacer& p, int64_t now_us, bool settled);

// How many bytes the next frame may take before it stops (SIZE_MAX: no limit).
size_t FrameBudget(const FramePacer& p, int64_t now_us, bool settled);

// A frame of `bytes` is about to be sent. Returns whether a request follows it (kRequestBytes
// more); counts it as due when it does.
bool RequestAfterFrame(FramePacer& p, int64_t now_us, size_t bytes);

// A write took `taken` bytes; `full`: it was refused the rest (or all: EAGAIN).
void NoteWrite(FramePacer& p, int64_t now_us, size_t taken, bool full);

// An answer came at `now_us`. Answers beyond those due (late ones, after a timeout) only show
// that the terminal answers.
void NoteAnswer(FramePacer& p, int64_t now_us);

// Whether an answer may be on its way at `now_us`: a request is unanswered, and the last one went
// out less than kLostAnswerUs ago (a terminal that never answers owes nothing after that). Also
// across the silence timeout: a terminal found slow to answer may answer all it was sent.
bool AnswerDue(const FramePacer& p, int64_t now_us);

// When MaySendFrame may next change its mind for a frame that is not settled, by a timeout or by
// the bucket filling, or -1 when nothing of the kind is running.
int64_t PacerDeadline(const FramePacer& p);
