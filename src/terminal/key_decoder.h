// Turns the bytes a terminal sends for typed keys into the key codes GetKey delivers: a plain key
// as its CP437 code, an extended key as 0 followed by its PC scan code, Ctrl-C as kBreakRequest.
// The terminal's answers to the primary device-attributes request (ESC [ ? ... c), which the
// console sends to pace its frames, are counted and never become keys.
// A pure byte feeder: bytes and the time they arrived go in, codes come out; no I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How long an ESC waits for the rest of a sequence before it counts as the Esc key alone. Terminals
// send a sequence in one piece, far quicker than a person types a second key.
constexpr unsigned kLoneEscapeMs = 50;

struct KeyDecoder {
  std::string pending;        // the start of a sequence or UTF-8 character, not yet complete
  uint64_t pending_since_ms;  // when pending's first byte arrived
  unsigned answers;           // device-attributes answers decoded, not yet taken by the console
};

// Decodes `bytes`, arrived at `now_ms`, and appends the key codes they complete to `keys`. Bytes
// that only start a sequence stay pending; a pending ESC older than kLoneEscapeMs is resolved
// first, since what comes now cannot belong to it.
void FeedKeyBytes(KeyDecoder& d, std::string_view bytes, uint64_t now_ms, std::vector<int>& keys);

// Resolves what has been pending for kLoneEscapeMs at `now_ms`: a lone ESC is Esc (27), ESC O is
// Alt+O, anything else incomplete is dropped.
void ExpireKeyBytes(KeyDecoder& d, uint64_t now_ms, std::vector<int>& keys);

// Milliseconds from `now_ms` until ExpireKeyBytes has something to resolve; -1 when nothing is
// pending.
int KeyDecoderTimeout(const KeyDecoder& d, uint64_t now_ms);
