// Implode: writes the compressed format that Explode reads (see codec/explode.cpp for the
// format's notes and worked example).
//
// The parse is optimal for the format's fixed codes: for every position the match finder yields,
// for every copy length, the nearest distance that gives it (a nearer distance never costs more
// bits, since the distance codes grow with the distance), and a forward shortest-path pass over
// the bit costs of literals and copies picks the cheapest sequence of items to the end.
#include "codec/implode.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace {

// ---- Bit output: first bit into bit 0 of each byte ------------------------------------------

struct BitSink {
  std::vector<uint8_t>& bytes;
  uint32_t bits;  // pending bits, the oldest in bit 0
  int count;      // 0-7 pending bits between calls
};

void PutBits(BitSink& sink, uint32_t value, int count) {
  sink.bits |= value << sink.count;
  sink.count += count;
  while (sink.count >= 8) {
    sink.bytes.push_back(uint8_t(sink.bits));
    sink.bits >>= 8;
    sink.count -= 8;
  }
}

// ---- Codes and costs ----------------------------------------------------------------------

struct Codes {
  uint16_t length[LENGTH_SYMBOLS];
  uint16_t distance[DISTANCE_SYMBOLS];
  uint16_t literal[LITERAL_SYMBOLS];
  uint8_t length_symbol[END_OF_STREAM_LENGTH + 1];  // the symbol of each copy length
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

int LiteralCost(const Parse& p, uint8_t byte) {
  return 1 + (p.coded_literals ? LITERAL_CODE_LENGTHS[byte] : 8);
}

int CopyCost(const Parse& p, int length, int distance) {
  int symbol = p.codes.length_symbol[length];
  int low_bits = LowDistanceBits(p, length);
  return 1 + LENGTH_CODE_LENGTHS[symbol] + LENGTH_EXTRA_BITS[symbol] +
         DISTANCE_CODE_LENGTHS[(distance - 1) >> low_bits] + low_bits;
}

// ---- Match finder: chains of earlier positions that start with the same two bytes -----------

struct Matcher {
  std::vector<int32_t> head;  // per 2-byte key: the latest position with it, or -1
  std::vector<int32_t> prev;  // per position: the previous one with the same key, or -1
};

int Key(const std::vector<uint8_t>& data, size_t at) {
  return data[at] << 8 | data[at + 1];
}

void Insert(Matcher& m, const std::vector<uint8_t>& data, size_t at) {
  if (at + 1 >= data.size()) return;
  int key = Key(data, at);
  m.prev[at] = m.head[key];
  m.head[key] = int32_t(at);
}

// Fills nearest[length] with the nearest distance that gives a copy of that length at `at` (0
// where none does) and returns the longest length found (0 if none). A 2-byte copy reaches
// MAX_SHORT_COPY_DISTANCE bytes back at most.
int FindMatches(const Matcher& m, const Parse& p, size_t at, uint16_t* nearest) {
  const std::vector<uint8_t>& data = p.data;
  if (at + 1 >= data.size()) return 0;
  int limit = int(std::min<size_t>(MAX_COPY_LENGTH, data.size() - at));
  int reach = 1 << (p.dictionary_bits + 6);
  int best = 1;
  for (int32_t from = m.head[Key(data, at)]; from >= 0 && int(at) - from <= reach;
       from = m.prev[from]) {
    if (data[from + best] != data[at + best]) continue;  // cannot beat `best`
    int length = 2;
    while (length < limit && data[from + length] == data[at + length]) ++length;
    if (length <= best) continue;
    int distance = int(at) - from;
    for (int l = best + 1; l <= length; ++l)
      nearest[l] = l == MIN_COPY_LENGTH && distance > MAX_SHORT_COPY_DISTANCE ? 0 : distance;
    best = length;
    if (best == limit) break;
  }
  return best >= MIN_COPY_LENGTH ? best : 0;
}

// ---- Shortest path ------------------------------------------------------------------------

struct Step {
  uint16_t length;    // 0 for a literal
  uint16_t distance;  // bytes back, for a copy
};

// For every end position, the last item of the cheapest way there.
std::vector<Step> CheapestSteps(const Parse& p) {
  size_t n = p.data.size();
  std::vector<uint32_t> cost(n + 1, UINT32_MAX);
  std::vector<Step> step(n + 1, Step{0, 0});
  Matcher m{std::vector<int32_t>(1 << 16, -1), std::vector<int32_t>(n, -1)};
  std::unique_ptr<uint16_t[]> nearest(new uint16_t[MAX_COPY_LENGTH + 1]);
  cost[0] = 0;
  for (size_t at = 0; at < n;) {
    uint32_t literal = cost[at] + uint32_t(LiteralCost(p, p.data[at]));
    if (literal < cost[at + 1]) cost[at + 1] = literal, step[at + 1] = Step{0, 0};
    int longest = FindMatches(m, p, at, nearest.get());
    for (int length = MIN_COPY_LENGTH; length <= longest; ++length) {
      if (nearest[length] == 0) continue;
      uint32_t copy = cost[at] + uint32_t(CopyCost(p, length, nearest[length]));
      if (copy < cost[at + length])
        cost[at + length] = copy, step[at + length] = Step{uint16_t(length), nearest[length]};
    }
    Insert(m, p.data, at);
    // A copy of the greatest length is taken as it stands: the positions it covers are entered
    // in the match finder but not tried as starting points (this keeps long runs linear).
    if (longest == MAX_COPY_LENGTH) {
      for (size_t inside = at + 1; inside < at + MAX_COPY_LENGTH; ++inside)
        Insert(m, p.data, inside);
      at += MAX_COPY_LENGTH;
    } else {
      ++at;
    }
  }
  return step;
}

// ---- Writing the items --------------------------------------------------------------------

void PutLiteral(BitSink& sink, const Parse& p, uint8_t byte) {
  PutBits(sink, 0, 1);
  if (p.coded_literals)
    PutBits(sink, p.codes.literal[byte], LITERAL_CODE_LENGTHS[byte]);
  else
    PutBits(sink, byte, 8);
}

// A copy, or with END_OF_STREAM_LENGTH the end-of-stream code (which has no distance).
void PutCopy(BitSink& sink, const Parse& p, int length, int distance) {
  int symbol = p.codes.length_symbol[length];
  PutBits(sink, 1, 1);
  PutBits(sink, p.codes.length[symbol], LENGTH_CODE_LENGTHS[symbol]);
  PutBits(sink, uint32_t(length - LENGTH_BASE[symbol]), LENGTH_EXTRA_BITS[symbol]);
  if (length == END_OF_STREAM_LENGTH) return;
  int low_bits = LowDistanceBits(p, length);
  int high = (distance - 1) >> low_bits;
  PutBits(sink, p.codes.distance[high], DISTANCE_CODE_LENGTHS[high]);
  PutBits(sink, uint32_t(distance - 1) & ((1u << low_bits) - 1), low_bits);
}

}  // namespace

int DictionaryCode(int bytes) {
  for (int code = MIN_DICTIONARY_CODE; code <= MAX_DICTIONARY_CODE; ++code)
    if (bytes == 1 << (code + 6)) return code;
  return 0;
}

std::vector<uint8_t> Implode(const std::vector<uint8_t>& data, uint8_t literal_coding,
                             int dictionary_code) {
  return ImplodeBest(data, literal_coding, dictionary_code);
}

std::vector<uint8_t> ImplodeBest(const std::vector<uint8_t>& data, uint8_t literal_coding,
                                 int dictionary_code) {
  Parse p{data, literal_coding == LITERALS_CODED, dictionary_code, FormatCodes()};
  std::vector<Step> steps = CheapestSteps(p);
  std::vector<Step> path;  // the items from the end back to the start
  for (size_t at = data.size(); at > 0; at -= steps[at].length ? steps[at].length : 1)
    path.push_back(steps[at]);

  std::vector<uint8_t> stream{literal_coding, uint8_t(dictionary_code)};
  BitSink sink{stream, 0, 0};
  size_t at = 0;
  for (auto item = path.rbegin(); item != path.rend(); ++item) {
    if (item->length == 0) {
      PutLiteral(sink, p, data[at++]);
    } else {
      PutCopy(sink, p, item->length, item->distance);
      at += item->length;
    }
  }
  PutCopy(sink, p, END_OF_STREAM_LENGTH, 0);
  PutBits(sink, 0, 7);  // pads the last byte with 0 bits
  while (stream.size() <= 4) stream.push_back(0);
  return stream;
}

// ---- Explode over memory ------------------------------------------------------------------

namespace {

const std::vector<uint8_t>* run_stream;  // the stream being decoded
size_t run_position;                     // bytes of it delivered so far
size_t run_piece;                        // most bytes one read delivers
ExplodeRun* run;

uint16_t ReadStream(uint8_t* buffer, uint16_t& size) {
  run->read_sizes.push_back(size);
  size_t n = std::min({size_t(size), run_piece, run_stream->size() - run_position});
  std::copy_n(run_stream->begin() + long(run_position), n, buffer);
  run_position += n;
  return uint16_t(n);
}

uint16_t WriteOutput(uint8_t* buffer, uint16_t& size) {
  run->output.insert(run->output.end(), buffer, buffer + size);
  ++run->writes;
  run->largest_write = std::max<size_t>(run->largest_write, size);
  return size;
}

}  // namespace

ExplodeRun ExplodeBytes(const std::vector<uint8_t>& stream, size_t piece) {
  ExplodeRun result;
  std::unique_ptr<uint8_t[]> work(new uint8_t[EXPLODE_WORK_SIZE]);
  run_stream = &stream;
  run_position = 0;
  run_piece = piece;
  run = &result;
  result.result = Explode(ReadStream, WriteOutput, work.get());
  result.end_met = ExplodeEndMet(work.get());
  run = nullptr;
  return result;
}
