// The encoder's match finder (see match_finder.h).
#include "codec/match_finder.h"

#include <algorithm>
#include <cstring>

#include "codec/format_tables.h"

namespace {

constexpr int HASH_BITS = 13;
constexpr int CHAIN_RING = 2 * MAX_DISTANCE;  // a chain is never followed further back than this
// Before the first position is entered, every entry reads as this far back: out of reach.
constexpr int NO_POSITION_DISTANCE = 1 << 15;

uint32_t Hash3(const uint8_t* p) {
  uint32_t value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  return (value * 2654435761u) >> (32 - HASH_BITS);
}

int Pair(const uint8_t* p) {
  return p[0] << 8 | p[1];
}

// Bytes that `a` and `b` have in common from the start, at most `limit`; 8 at a time while
// 8 are left.
int CommonLength(const uint8_t* a, const uint8_t* b, int limit) {
  int length = 0;
  while (length + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    if (x != y) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      return length + __builtin_clzll(x ^ y) / 8;
#else
      return length + __builtin_ctzll(x ^ y) / 8;
#endif
    }
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

}  // namespace

void StartMatchFinder(MatchFinder& finder, const uint8_t* data, size_t size, int reach,
                      int max_candidates, int nice_length, bool skip_runs) {
  finder.data = data;
  finder.size = size;
  finder.reach = reach;
  finder.max_candidates = max_candidates;
  finder.nice_length = nice_length;
  uint16_t none = uint16_t(0 - NO_POSITION_DISTANCE);
  finder.head.assign(size_t(1) << HASH_BITS, none);
  finder.previous.assign(CHAIN_RING, none);
  finder.last_pair.assign(size_t(1) << 16, 0);
  finder.skip_runs = skip_runs;
}

void InsertPosition(MatchFinder& finder, size_t at) {
  if (at + 1 >= finder.size) return;
  finder.last_pair[size_t(Pair(finder.data + at))] = uint8_t(at);
  if (at + 2 >= finder.size) return;
  // Inside a run of one byte value every position would join the same chain and push the
  // entries beyond the run (the same run in an earlier record, say) out of a bounded search:
  // with `skip_runs` only a run's first positions are entered, and FindMatches tries the run
  // itself (distance 1) directly and the earlier runs through the chain of a run's last position.
  const uint8_t* p = finder.data + at;
  if (finder.skip_runs && at > 0 && p[-1] == p[0] && p[0] == p[1] && p[1] == p[2]) return;
  uint32_t hash = Hash3(p);
  finder.previous[at % CHAIN_RING] = finder.head[hash];
  finder.head[hash] = uint16_t(at);
}

namespace {

// Bytes from `stored` (the low 16 bits of a position) back to `at`.
int DistanceBack(size_t at, uint16_t stored) {
  return uint16_t(uint16_t(at) - stored);
}

// TryDistance and WalkChain are inlined into FindMatches, each call with its own constant
// `any_order` and `key`: the plain chain walk is the encoder's innermost loop.
#define QEL_INLINE inline __attribute__((always_inline))

// Offers the copy from `distance` bytes back when it is longer than `best` (and raises `best`);
// true when the search may stop. Distances come in increasing order, except with `any_order`:
// then the entries this copy makes needless (no nearer, no longer) are dropped first.
QEL_INLINE bool TryDistance(const MatchFinder& finder, const uint8_t* here, int distance, int limit,
                            int& best, Match* matches, int& count, bool any_order) {
  const uint8_t* from = here - distance;
  if (from[best] != here[best]) return false;  // cannot beat `best`
  int length = CommonLength(from, here, limit);
  if (length <= best) return false;
  if (any_order)
    while (count > 0 && matches[count - 1].distance >= distance &&
           matches[count - 1].length > MIN_COPY_LENGTH)
      --count;
  matches[count++] = Match{uint16_t(length), uint16_t(distance)};
  best = length;
  return best >= finder.nice_length || best == limit;
}

// Walks the chain of the position `key` bytes after `at`, offering each entry's distance from
// the key as a copy from `at`; see TryDistance. Real entries grow more distant along a chain;
// one that does not is stale (its position's low bits came round again) and ends it.
QEL_INLINE bool WalkChain(const MatchFinder& finder, size_t at, size_t key, int reach, int limit,
                          int& best, Match* matches, int& count, bool any_order) {
  const uint8_t* here = finder.data + at;
  size_t from = at + key;
  int looked = 0;
  for (int distance = DistanceBack(from, finder.head[Hash3(finder.data + from)]), last = 0;
       distance > last && distance <= reach && looked < finder.max_candidates; ++looked) {
    if (TryDistance(finder, here, distance, limit, best, matches, count, any_order)) return true;
    last = distance;
    distance = DistanceBack(from, finder.previous[(from - size_t(distance)) % CHAIN_RING]);
  }
  return false;
}

}  // namespace

int FindMatches(const MatchFinder& finder, size_t at, int shortest, Match* matches) {
  const uint8_t* data = finder.data;
  if (at + 1 >= finder.size) return 0;
  const uint8_t* here = data + at;
  int limit = int(std::min<size_t>(MAX_COPY_LENGTH, finder.size - at));
  if (shortest > limit) return 0;
  int count = 0;
  if (shortest == MIN_COPY_LENGTH) {
    static_assert(MAX_SHORT_COPY_DISTANCE == 256, "the pair table holds 8 bits");
    // The pair table keeps the low 8 bits of a position: the distance is exact whenever the
    // latest position of the pair is within reach of a 2-byte copy, and is checked otherwise.
    int pair = uint8_t(uint8_t(at) - finder.last_pair[size_t(Pair(here))]);
    if (pair == 0) pair = MAX_SHORT_COPY_DISTANCE;
    if (size_t(pair) <= at && here[-pair] == here[0] && here[1 - pair] == here[1])
      matches[count++] = Match{MIN_COPY_LENGTH, uint16_t(pair)};
  }
  if (at + 2 >= finder.size) return count;
  // Chain entries are worth a look only for a copy longer than the best so far, and of 3 bytes
  // at least: an entry sharing two bytes is no nearer than the latest pair.
  int best = std::max(MIN_COPY_LENGTH, shortest - 1);
  int reach = int(std::min<size_t>(size_t(finder.reach), at));
  bool run = finder.skip_runs && here[0] == here[1] && here[1] == here[2];
  if (run && at > 0 && here[-1] == here[0] &&
      TryDistance(finder, here, 1, limit, best, matches, count, false))
    return count;  // the run itself (distance 1) is nearest of all
  if (WalkChain(finder, at, 0, reach, limit, best, matches, count, false) || !run) return count;
  // A run: only its first positions are in the chains (see InsertPosition), so its own chain
  // holds the starts of earlier runs. A copy that starts inside a run holds the rest of it and
  // what follows, so its source ends a run of the same value at the same offset: those are
  // found through the chain of the run's last position, whose bytes reach past the run.
  size_t rest = 1 + size_t(CommonLength(here, here + 1, limit - 1));
  if (at + rest + 1 < finder.size)
    WalkChain(finder, at, rest - 1, reach, limit, best, matches, count, true);
  return count;
}
