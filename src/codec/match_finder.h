// The encoder's match finder: for a position of the input, the nearest earlier distance that
// gives a copy of each length, found through chains of earlier positions that share a hash of
// their next three bytes, and a table of the latest position of every two-byte pair (a copy of 2
// bytes pays only when it is near: it reaches MAX_SHORT_COPY_DISTANCE bytes back at most). With
// the chains looked at to their end, every nearest distance is found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct MatchFinder {
  const uint8_t* data;
  size_t size;
  int reach;           // bytes back a copy may reach: the dictionary size
  int max_candidates;  // chain entries looked at per position
  int nice_length;     // a copy this long ends the search
  // Positions are kept as their low 16 bits, so the tables stay small enough for the processor's
  // nearest caches; a distance is the difference modulo 2^16, and every match is checked
  // against the bytes, so a stale entry is never taken for a copy.
  std::vector<uint16_t> head;      // per hash of three bytes: the latest position with it
  std::vector<uint16_t> previous;  // per position (a ring): the previous one in its chain
  std::vector<uint8_t> last_pair;  // per two-byte value: the latest position with it (low bits)
  bool skip_runs;                  // leave the inside of runs of one byte value out of the chains
};

// Prepares `finder` for `size` bytes of `data`, a dictionary of `reach` bytes, looking at no more
// than `max_candidates` chain entries per search and stopping at a copy of `nice_length`; with
// `skip_runs`, positions inside runs of one byte value are left out of the chains (a bounded
// search then reaches past long runs; the nearest distances are no longer all found).
void StartMatchFinder(MatchFinder& finder, const uint8_t* data, size_t size, int reach,
                      int max_candidates, int nice_length, bool skip_runs);

// Enters position `at` into the chains; positions are entered in order, each once, after the
// search from it (if any).
void InsertPosition(MatchFinder& finder, size_t at);

struct Match {
  uint16_t length;
  uint16_t distance;  // bytes back
};
constexpr int MAX_MATCHES = 520;  // the most entries FindMatches fills (one per length at most)

// Fills `matches` with the copies found from `at` of `shortest` bytes or more (a length from 2
// on), by increasing length, and returns their count. Each entry's distance serves its own
// length and every length down to the previous entry's plus one, or down to `shortest` (3 when
// that is 2) for the first entry: a 2-byte copy is only offered by an entry of length 2.
// Distances increase too: each is the nearest found for its lengths.
int FindMatches(const MatchFinder& finder, size_t at, int shortest, Match* matches);
