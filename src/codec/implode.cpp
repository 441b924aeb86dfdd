// Implode: writes the compressed format that Explode reads (see codec/explode.cpp for the
// format's notes and worked example).
//
// Both parses are shortest paths over the exact bit costs of the format's fixed codes: for every
// position, for every copy length, the nearest distance the match finder found for it (a nearer
// distance never costs more bits, since the distance codes grow with the distance), and a
// forward pass over the costs of literals and copies picks the cheapest items to the end. They
// differ in effort. The best parse looks at every earlier position and makes one pass over the
// whole input: the smallest output the format allows. The default looks at a few of the nearest
// earlier positions (leaving the inside of runs out of its chains, so that it sees past them),
// stops a search at a copy of a "nice" length, takes a copy of a shorter length as it stands
// (not trying the positions inside it as starting points) unless the next position has a
// longer one, and makes its pass over blocks of positions, cut where the pass stands when a
// block is full (a copy across the cut is lost), so that its work arrays stay in the
// processor's cache.
#include "codec/implode.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "codec/match_finder.h"

namespace {

// ---- Bit output: first bit into bit 0 of each byte ------------------------------------------

struct BitSink {
  std::vector<uint8_t>& bytes;
  uint64_t bits;  // pending bits, the oldest in bit 0
  int count;      // 0-31 pending bits between calls
};

// Appends `count` (at most 32) bits of `value`; whole bytes go out four at a time.
void PutBits(BitSink& sink, uint32_t value, int count) {
  sink.bits |= uint64_t(value) << sink.count;
  sink.count += count;
  if (sink.count >= 32) {
    uint8_t word[4] = {uint8_t(sink.bits), uint8_t(sink.bits >> 8), uint8_t(sink.bits >> 16),
                       uint8_t(sink.bits >> 24)};
    sink.bytes.insert(sink.bytes.end(), word, word + 4);
    sink.bits >>= 32;
    sink.count -= 32;
  }
}

// Writes the pending bits, the last byte padded with 0 bits.
void FlushBits(BitSink& sink) {
  for (; sink.count > 0; sink.count -= 8, sink.bits >>= 8) sink.bytes.push_back(uint8_t(sink.bits));
}

// ---- Codes and costs ----------------------------------------------------------------------

struct Codes {
  uint16_t length[LENGTH_SYMBOLS];
  uint16_t distance[DISTANCE_SYMBOLS];
  uint16_t literal[LITERAL_SYMBOLS];
  uint8_t length_symbol[END_OF_STREAM_LENGTH + 1];  // the symbol of each copy length
  uint8_t length_cost[END_OF_STREAM_LENGTH + 1];    // bits of a copy's flag, length code and
                                                    // extra bits
};

const Codes& FormatCodes() {
  static const Codes codes = [] {
    Codes c{};
    BuildPrefixCodes(LENGTH_CODE_LENGTHS, LENGTH_SYMBOLS, c.length);
    BuildPrefixCodes(DISTANCE_CODE_LENGTHS, DISTANCE_SYMBOLS, c.distance);
    BuildPrefixCodes(LITERAL_CODE_LENGTHS, LITERAL_SYMBOLS, c.literal);
    for (int length = MIN_COPY_LENGTH, symbol = 0; length <= END_OF_STREAM_LENGTH; ++length) {
      if (symbol + 1 < LENGTH_SYMBOLS && length >= LENGTH_BASE[symbol + 1]) ++symbol;
      c.length_symbol[length] = uint8_t(symbol);
      c.length_cost[length] = uint8_t(1 + LENGTH_CODE_LENGTHS[symbol] + LENGTH_EXTRA_BITS[symbol]);
    }
    return c;
  }();
  return codes;
}

struct Parse {
  const std::vector<uint8_t>& data;
  bool coded_literals;
  int dictionary_bits;
  const Codes& codes;
};

int LowDistanceBits(const Parse& p, int length) {
  return length == MIN_COPY_LENGTH ? SHORT_COPY_LOW_BITS : p.dictionary_bits;
}

uint32_t LiteralCost(const Parse& p, uint8_t byte) {
  return 1u + (p.coded_literals ? LITERAL_CODE_LENGTHS[byte] : 8u);
}

// Bits of a copy's distance; the same for every length but 2.
uint32_t DistanceCost(const Parse& p, int length, int distance) {
  int low_bits = LowDistanceBits(p, length);
  return uint32_t(DISTANCE_CODE_LENGTHS[(distance - 1) >> low_bits] + low_bits);
}

// ---- Writing the items --------------------------------------------------------------------

void PutLiteral(BitSink& sink, const Parse& p, uint8_t byte) {
  if (p.coded_literals)
    PutBits(sink, uint32_t(p.codes.literal[byte]) << 1, 1 + LITERAL_CODE_LENGTHS[byte]);
  else
    PutBits(sink, uint32_t(byte) << 1, 9);
}

// A copy, or with END_OF_STREAM_LENGTH the end-of-stream code (which has no distance).
void PutCopy(BitSink& sink, const Parse& p, int length, int distance) {
  int symbol = p.codes.length_symbol[length];
  PutBits(sink, 1u | uint32_t(p.codes.length[symbol]) << 1, 1 + LENGTH_CODE_LENGTHS[symbol]);
  PutBits(sink, uint32_t(length - LENGTH_BASE[symbol]), LENGTH_EXTRA_BITS[symbol]);
  if (length == END_OF_STREAM_LENGTH) return;
  int low_bits = LowDistanceBits(p, length);
  int high = (distance - 1) >> low_bits;
  PutBits(sink, p.codes.distance[high], DISTANCE_CODE_LENGTHS[high]);
  PutBits(sink, uint32_t(distance - 1) & ((1u << low_bits) - 1), low_bits);
}

// ---- Shortest path ------------------------------------------------------------------------

struct Effort {
  int max_candidates;  // chain entries one search looks at
  int nice_length;     // a copy this long ends a search
  int take_length;     // a copy this long is taken as it stands
  bool skip_runs;      // the match finder leaves the inside of runs out of its chains
  bool look_ahead;     // a copy is not taken when the next position has a longer one
  size_t block;        // positions per pass
};

// The default's effort per dictionary code 4, 5, 6, chosen by the figures of
// bench/bench_codec_peer on prose, program text, machine code and screens: taking copies of 7-8
// bytes as they stand skips most searches inside them; the look ahead wins back most of what
// that loses, for one search that rarely finds anything; a larger dictionary has longer chains
// and more long copies further back, so it looks at more entries and takes only longer copies.
constexpr Effort DEFAULT_EFFORT[] = {{16, 64, 7, true, true, size_t(1) << 15},
                                     {24, 64, 7, true, true, size_t(1) << 15},
                                     {40, 64, 8, true, true, size_t(1) << 15}};
// Every earlier position; one pass up to 64 MiB, whose costs in bits fit 32 bits.
constexpr Effort BEST_EFFORT = {INT_MAX, MAX_COPY_LENGTH, MAX_COPY_LENGTH,
                                false,   false,           size_t(1) << 26};

struct Step {
  uint16_t length;    // 0 for a literal
  uint16_t distance;  // bytes back, for a copy
};

// One pass: per position from the block's start, the bits of the cheapest way there and the
// last item of that way.
struct Pass {
  size_t origin;
  std::vector<uint32_t> cost;
  std::vector<Step> step;
  std::vector<Step> items;  // the items of a finished block, from its end back
};

void Relax(Pass& pass, size_t to, uint32_t cost, Step step) {
  if (cost < pass.cost[to]) pass.cost[to] = cost, pass.step[to] = step;
}

// Writes the cheapest items from the block's start to input position `end` and starts the next
// block there.
void FinishBlock(BitSink& sink, const Parse& p, Pass& pass, size_t end) {
  pass.items.clear();
  for (size_t at = end - pass.origin; at > 0; at -= pass.step[at].length ? pass.step[at].length : 1)
    pass.items.push_back(pass.step[at]);
  size_t at = pass.origin;
  for (auto item = pass.items.rbegin(); item != pass.items.rend(); ++item) {
    if (item->length == 0) {
      PutLiteral(sink, p, p.data[at++]);
    } else {
      PutCopy(sink, p, item->length, item->distance);
      at += item->length;
    }
  }
  pass.origin = end;
  std::fill(pass.cost.begin(), pass.cost.end(), UINT32_MAX);
  pass.cost[0] = 0;
}

// Offers the copies found from position `at` (relative `from` in the pass); returns how far the
// parse moves on: 1, or the whole copy when it has the take length.
size_t RelaxCopies(Pass& pass, const Parse& p, bool take, size_t from, const Match* matches,
                   int count) {
  int longest = count ? matches[count - 1].length : 0;
  int next = take ? longest : MIN_COPY_LENGTH;  // the shortest length not yet offered
  for (int i = 0; i < count; ++i) {
    int high = matches[i].length;
    int low = std::max(next, high == MIN_COPY_LENGTH ? MIN_COPY_LENGTH : MIN_COPY_LENGTH + 1);
    uint32_t base = pass.cost[from] + DistanceCost(p, high, matches[i].distance);
    for (int length = low; length <= high; ++length)
      Relax(pass, from + size_t(length), base + p.codes.length_cost[length],
            Step{uint16_t(length), matches[i].distance});
    next = std::max(next, high + 1);
  }
  return take ? size_t(longest) : 1;
}

void WriteItems(BitSink& sink, const Parse& p, const Effort& e) {
  size_t n = p.data.size();
  size_t span = std::min(e.block, n) + MAX_COPY_LENGTH + 1;
  Pass pass{0, std::vector<uint32_t>(span, UINT32_MAX), std::vector<Step>(span, Step{0, 0}), {}};
  pass.cost[0] = 0;
  MatchFinder finder;
  StartMatchFinder(finder, p.data.data(), n, 1 << (p.dictionary_bits + 6), e.max_candidates,
                   e.nice_length, e.skip_runs);
  std::unique_ptr<Match[]> matches(new Match[MAX_MATCHES]);
  for (size_t at = 0; at < n;) {
    if (at - pass.origin >= e.block) FinishBlock(sink, p, pass, at);
    size_t from = at - pass.origin;
    Relax(pass, from + 1, pass.cost[from] + LiteralCost(p, p.data[at]), Step{0, 0});
    int count = FindMatches(finder, at, MIN_COPY_LENGTH, matches.get());
    int longest = count ? matches[count - 1].length : 0;
    bool take = longest >= e.take_length;
    InsertPosition(finder, at);
    // A copy from the next position that is longer still would be lost by taking this one: the
    // look ahead searches only for such a copy, so it costs little where there is none.
    if (take && e.look_ahead && longest < e.nice_length && at + 1 < n &&
        FindMatches(finder, at + 1, longest + 1, matches.get() + count) > 0)
      take = false;
    size_t advance = RelaxCopies(pass, p, take, from, matches.get(), count);
    // The positions a taken copy covers are entered in the match finder but not tried as
    // starting points: this keeps long runs linear, and at the greatest length (the best
    // parse's take length) loses nothing.
    for (size_t inside = at + 1; inside < at + advance; ++inside) InsertPosition(finder, inside);
    at += advance;
  }
  FinishBlock(sink, p, pass, n);
}

std::vector<uint8_t> ImplodeWith(const std::vector<uint8_t>& data, uint8_t literal_coding,
                                 int dictionary_code, const Effort& effort) {
  Parse p{data, literal_coding == LITERALS_CODED, dictionary_code, FormatCodes()};
  std::vector<uint8_t> stream{literal_coding, uint8_t(dictionary_code)};
  stream.reserve(data.size() / 2 + 16);
  BitSink sink{stream, 0, 0};
  WriteItems(sink, p, effort);
  PutCopy(sink, p, END_OF_STREAM_LENGTH, 0);
  FlushBits(sink);
  while (stream.size() <= 4) stream.push_back(0);
  return stream;
}

}  // namespace

int DictionaryCode(int bytes) {
  for (int code = MIN_DICTIONARY_CODE; code <= MAX_DICTIONARY_CODE; ++code)
    if (bytes == 1 << (code + 6)) return code;
  return 0;
}

std::vector<uint8_t> Implode(const std::vector<uint8_t>& data, uint8_t literal_coding,
                             int dictionary_code) {
  return ImplodeWith(data, literal_coding, dictionary_code,
                     DEFAULT_EFFORT[dictionary_code - MIN_DICTIONARY_CODE]);
}

std::vector<uint8_t> ImplodeBest(const std::vector<uint8_t>& data, uint8_t literal_coding,
                                 int dictionary_code) {
  return ImplodeWith(data, literal_coding, dictionary_code, BEST_EFFORT);
}

// ---- Explode over memory ------------------------------------------------------------------

namespace {

// One decoding over memory: the callbacks' context.
struct MemoryRun {
  const std::vector<uint8_t>& stream;  // the stream being decoded
  size_t position;                     // bytes of it delivered so far
  size_t piece;                        // most bytes one read delivers
  ExplodeRun& run;
};

uint16_t ReadStream(void* context, uint8_t* buffer, uint16_t& size) {
  MemoryRun& m = *static_cast<MemoryRun*>(context);
  m.run.read_sizes.push_back(size);
  size_t n = std::min({size_t(size), m.piece, m.stream.size() - m.position});
  std::copy_n(m.stream.begin() + long(m.position), n, buffer);
  m.position += n;
  return uint16_t(n);
}

uint16_t WriteOutput(void* context, uint8_t* buffer, uint16_t& size) {
  ExplodeRun& run = static_cast<MemoryRun*>(context)->run;
  run.output.insert(run.output.end(), buffer, buffer + size);
  ++run.writes;
  run.largest_write = std::max<size_t>(run.largest_write, size);
  return size;
}

}  // namespace

ExplodeRun ExplodeBytes(const std::vector<uint8_t>& stream, size_t piece) {
  ExplodeRun result;
  std::unique_ptr<uint8_t[]> work(new uint8_t[EXPLODE_WORK_SIZE]);
  MemoryRun memory{stream, 0, piece, result};
  result.result = ExplodeWith(ReadStream, &memory, WriteOutput, &memory, work.get());
  result.end_met = ExplodeEndMet(work.get());
  return result;
}
