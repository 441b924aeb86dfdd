// Turns the bytes a terminal sends for typed keys into the key codes GetKey delivers: a plain key
// as its CP437 code, an extended key as 0 followed by its PC scan code, Ctrl-C as kBreakRequest.
// Alt held with a key comes as ESC and the key: Alt+letter or digit gives its Alt code, any other
// key is itself (Alt+Enter Enter), so that only a lone ESC is the Esc key. A line feed and the
// application keypad's Enter (ESC O M) are Enter.
// The terminal's answers to the primary device-attributes request (ESC [ ? ... c, a BBS client's
// ESC [ = ... c), which the console sends to pace its frames, are counted and never become keys;
// CTerm's (a client that redefines its palette) is noted.
// A pure byte feeder: bytes and the time they arrived go in, codes come out; no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How long a lone ESC waits for the rest of a sequence before it counts as the Esc key alone.
// Terminals send a sequence in one piece, far quicker than a person types a second key.
constexpr unsigned kLoneEscapeMs = 50;
// How long anything else pending waits for its next byte: a sequence or UTF-8 character begun,
// or an ESC while the terminal owes an answer (which begins with ESC). A loaded host or link
// delivers a terminal's one write in pieces, tens of milliseconds apart, and the pieces of an
// answer taken for keys would lose the answer and type its parameters; none of these bytes is a
// key on its own, so waiting costs nothing but the Esc key's delay while an answer is due.
constexpr unsigned kSequenceRestMs = 1000;

struct KeyDecoder {
  std::string pending;        // the start of a sequence or UTF-8 character, not yet complete
  uint64_t pending_since_ms;  // when pending's last byte arrived
  unsigned answers;           // device-attributes answers decoded, not yet taken by the console
  bool cterm;                 // one of them was CTerm's (ESC [ = 67;84;101;114;109;... c)
};

// Decodes `bytes`, arrived at `now_ms`, and appends the key codes they complete to `keys`. Bytes
// that only start a sequence stay pending. What is pending is never resolved here, however long
// it waited: bytes read late may have arrived in time (the reader was not running), and only a
// wait that saw no input may tell that the rest is not coming (ExpireKeyBytes).
void FeedKeyBytes(KeyDecoder& d, std::string_view bytes, uint64_t now_ms, std::vector<int>& keys);

// Called after a wait for input that saw none: resolves what has been pending for its wait at
// `now_ms` (kLoneEscapeMs for a lone ESC when no answer is due, else kSequenceRestMs): a lone ESC
// is Esc (27), ESC O is Alt+O, anything else incomplete is dropped. `answer_due`: the terminal
// owes the console an answer to a device-attributes request.
void ExpireKeyBytes(KeyDecoder& d, uint64_t now_ms, bool answer_due, std::vector<int>& keys);

// Milliseconds from `now_ms` until ExpireKeyBytes has something to resolve; -1 when nothing is
// pending.
int KeyDecoderTimeout(const KeyDecoder& d, uint64_t now_ms, bool answer_due);
