// Explode: decodes the "implode" compressed format, an LZ77 format with fixed prefix codes and a
// dictionary of 1,024, 2,048 or 4,096 bytes, used for the screen archive.
//
// Where the facts come from: public descriptions of the format (its header, bit order, the three
// fixed code tables and the end-of-stream code), checked against the format's published test
// vector. Worked example, the 8 bytes 00 04 82 24 25 8f 80 7f:
//   00           literals are plain 8-bit values
//   04           dictionary of 1,024 bytes: a copy's distance has 4 raw low bits
//   then, bit by bit from bit 0 of each byte:
//   0 10000010   literal 0x41 'A' (a raw value, first bit = bit 0)
//   0 10010010   literal 0x49 'I'
//   1 00100 1    copy: length symbol 8 (lengths 10-11) and one extra bit 1 = length 11,
//     11 1000    distance symbol 0 and 4 low bits 0001: distance 1 + 1 = 2 bytes back
//   1 0000000 11111111   length symbol 15 (264 and up) + 255 = 519: end of stream
//   0            padding up to a whole byte
// It decodes to "AIAIAIAIAIAIA": the copy of 11 bytes overlaps its own output.
#include "codec/explode.h"

#include <cstring>
#include <new>

namespace {

constexpr int MAX_LENGTH_CODE = 7;                              // bits of the longest length code
constexpr int MAX_DISTANCE_CODE = 8;                            // bits of the longest distance code
constexpr int MAX_LITERAL_CODE = 13;                            // bits of the longest literal code
constexpr int DICTIONARY_MAX = 4096;                            // bytes of history a copy may reach
constexpr int OUT_BUFFER = DICTIONARY_MAX + EXPLODE_WRITE_MAX;  // history + bytes not yet written

// A lookup entry: the symbol in the low bits, its code length from bit 8 up.
constexpr int ENTRY_LENGTH_SHIFT = 8;

// All decoding state; it lives in the caller's work area.
struct ExplodeState {
  ExplodeReadFn read;
  ExplodeWriteFn write;
  uint8_t in[EXPLODE_READ_SIZE];
  uint16_t in_pos;      // next unread byte of `in`
  uint16_t in_len;      // bytes of `in` delivered by the last read
  bool input_ended;     // the read callback returned 0; it is not asked again
  uint32_t bits;        // pending stream bits, the next one in bit 0
  int bit_count;        // 0-32 valid bits in `bits`
  int dictionary_bits;  // 4-6
  bool coded_literals;
  bool end_met;         // the end-of-stream code was read
  uint8_t out[OUT_BUFFER];
  int out_len;         // bytes in `out`: history first, then unwritten bytes
  int out_written;     // bytes of `out` already handed to the write callback
  uint32_t total_out;  // bytes decoded so far (a copy may reach back this far only)
  uint16_t length_table[1 << MAX_LENGTH_CODE];
  uint16_t distance_table[1 << MAX_DISTANCE_CODE];
  uint16_t literal_table[1 << MAX_LITERAL_CODE];
};
// The work area comes with any alignment; the state starts at the first aligned byte in it.
static_assert(sizeof(ExplodeState) + alignof(ExplodeState) - 1 <= EXPLODE_WORK_SIZE,
              "decoding state must fit the work area");

// ---- Input: bytes from the read callback, bits from bit 0 of each byte up -------------------

// Fetches the next input byte into `byte`; false once the input has ended.
bool NextByte(ExplodeState& s, uint8_t& byte) {
  if (s.in_pos == s.in_len) {
    if (s.input_ended) return false;
    uint16_t size = EXPLODE_READ_SIZE;
    uint16_t got = s.read(s.in, size);
    // A callback that claims more than it was asked for cannot have filled more than `in`.
    s.in_len = got > EXPLODE_READ_SIZE ? EXPLODE_READ_SIZE : got;
    s.in_pos = 0;
    if (s.in_len == 0) {
      s.input_ended = true;
      return false;
    }
  }
  byte = s.in[s.in_pos++];
  return true;
}

// Tops `bits` up to at least `count` (at most 25) bits where the input allows; bits beyond the
// input's end read as 0. Returns whether `count` bits are really there.
bool NeedBits(ExplodeState& s, int count) {
  uint8_t byte;
  while (s.bit_count < count && NextByte(s, byte)) {
    s.bits |= uint32_t(byte) << s.bit_count;
    s.bit_count += 8;
  }
  return s.bit_count >= count;
}

void DropBits(ExplodeState& s, int count) {
  s.bits >>= count;
  s.bit_count -= count;
}

// Takes `count` raw bits (at most 8 here), the first one as bit 0 of `value`.
bool TakeBits(ExplodeState& s, int count, int& value) {
  if (!NeedBits(s, count)) return false;
  value = int(s.bits & ((1u << count) - 1));
  DropBits(s, count);
  return true;
}

// ---- Prefix codes -----------------------------------------------------------------------------
// The format's codes are canonical prefix codes with every bit inverted: codes are dealt out in
// order of length, and within one length in symbol order, counting up from all zeros, and then
// each bit is flipped; the stream carries a code's bits first-bit-first, so the first bit of a
// code lands in bit 0 of the bit buffer. The test vector shows it: the 2-bit code of distance
// symbol 0 is canonical 00, sent as 11.

// Decodes one symbol through `table`, indexed by the next `max_bits` stream bits. False when the
// input ends inside the code.
bool DecodeSymbol(ExplodeState& s, const uint16_t* table, int max_bits, int& symbol) {
  NeedBits(s, max_bits);
  uint16_t entry = table[s.bits & ((1u << max_bits) - 1)];
  int length = entry >> ENTRY_LENGTH_SHIFT;
  if (length > s.bit_count) return false;
  symbol = entry & ((1 << ENTRY_LENGTH_SHIFT) - 1);
  DropBits(s, length);
  return true;
}

// Fills a lookup table of 2^max_bits entries: every index whose low bits are a symbol's code
// maps to that symbol and its code length.
void BuildTable(const uint8_t* lengths, int count, int max_bits, uint16_t* table) {
  uint16_t codes[LITERAL_SYMBOLS];
  BuildPrefixCodes(lengths, count, codes);
  for (int symbol = 0; symbol < count; ++symbol)
    for (int index = codes[symbol]; index < (1 << max_bits); index += 1 << lengths[symbol])
      table[index] = uint16_t(symbol | lengths[symbol] << ENTRY_LENGTH_SHIFT);
}

// ---- Output: a window of history plus the bytes not yet handed to the write callback --------

void Flush(ExplodeState& s) {
  if (s.out_written == s.out_len) return;
  uint16_t size = uint16_t(s.out_len - s.out_written);
  s.write(s.out + s.out_written, size);
  s.out_written = s.out_len;
}

// Makes room for at least one more byte and returns how many may be appended before the next
// call: never more than one write's worth is pending, and the last DICTIONARY_MAX bytes stay.
int OutputRoom(ExplodeState& s) {
  if (s.out_len - s.out_written == EXPLODE_WRITE_MAX) Flush(s);
  if (s.out_len == OUT_BUFFER) {
    std::memmove(s.out, s.out + EXPLODE_WRITE_MAX, DICTIONARY_MAX);
    s.out_len -= EXPLODE_WRITE_MAX;
    s.out_written -= EXPLODE_WRITE_MAX;
  }
  int pending_room = EXPLODE_WRITE_MAX - (s.out_len - s.out_written);
  int buffer_room = OUT_BUFFER - s.out_len;
  return pending_room < buffer_room ? pending_room : buffer_room;
}

void PutByte(ExplodeState& s, uint8_t byte) {
  OutputRoom(s);
  s.out[s.out_len++] = byte;
  ++s.total_out;
}

// Copies `length` bytes from `distance` bytes back. The copy may overlap its own output (a
// distance shorter than the length repeats the last `distance` bytes), so it goes byte by byte.
void CopyBytes(ExplodeState& s, int distance, int length) {
  while (length > 0) {
    int room = OutputRoom(s);
    int n = length < room ? length : room;
    uint8_t* to = s.out + s.out_len;
    for (int i = 0; i < n; ++i) to[i] = to[i - distance];
    s.out_len += n;
    s.total_out += uint32_t(n);
    length -= n;
  }
}

// ---- Items --------------------------------------------------------------------------------

// A literal: 8 raw bits, or a code of LITERAL_CODE_LENGTHS when literals are coded.
bool DecodeLiteral(ExplodeState& s) {
  int value;
  bool ok = s.coded_literals ? DecodeSymbol(s, s.literal_table, MAX_LITERAL_CODE, value)
                             : TakeBits(s, 8, value);
  if (ok) PutByte(s, uint8_t(value));
  return ok;
}

// A copy's length: a length symbol, then its raw extra bits added to the symbol's base.
bool DecodeLength(ExplodeState& s, int& length) {
  int symbol, extra = 0;
  if (!DecodeSymbol(s, s.length_table, MAX_LENGTH_CODE, symbol)) return false;
  if (!TakeBits(s, LENGTH_EXTRA_BITS[symbol], extra)) return false;
  length = LENGTH_BASE[symbol] + extra;
  return true;
}

// A copy's distance: the high 6 bits through the distance code, then the low bits raw: 2 bits
// for a 2-byte copy (reaching 256 bytes back at most), else the dictionary code's 4-6 bits.
bool DecodeDistance(ExplodeState& s, int length, int& distance) {
  int high, low;
  int low_bits = length == MIN_COPY_LENGTH ? SHORT_COPY_LOW_BITS : s.dictionary_bits;
  if (!DecodeSymbol(s, s.distance_table, MAX_DISTANCE_CODE, high)) return false;
  if (!TakeBits(s, low_bits, low)) return false;
  distance = (high << low_bits | low) + 1;
  return true;
}

// Decodes items until the end-of-stream code or the end of the input. Each item opens with one
// flag bit: 0 a literal, 1 a copy. The encoder pads the last byte with 0 bits, which read as the
// start of a literal, so input that ends inside a literal ends the stream cleanly, while input
// that ends after a copy's flag is a stream cut short.
uint16_t DecodeItems(ExplodeState& s) {
  for (;;) {
    int is_copy, length, distance;
    if (!TakeBits(s, 1, is_copy)) return EXPLODE_DONE;
    if (!is_copy) {
      if (!DecodeLiteral(s)) return EXPLODE_DONE;
      continue;
    }
    if (!DecodeLength(s, length)) return EXPLODE_BROKEN_COPY;
    if (length == END_OF_STREAM_LENGTH) {
      s.end_met = true;
      return EXPLODE_DONE;
    }
    if (!DecodeDistance(s, length, distance)) return EXPLODE_BROKEN_COPY;
    // A copy from before the first byte has nothing to copy: the stream is malformed, and
    // decoding stops there rather than read outside the output.
    if (uint32_t(distance) > s.total_out) return EXPLODE_BROKEN_COPY;
    CopyBytes(s, distance, length);
  }
}

// Reads the first piece of input and the 2-byte header. Returns EXPLODE_DONE when decoding may
// begin, else the refusal.
uint16_t StartStream(ExplodeState& s) {
  uint16_t size = EXPLODE_READ_SIZE;
  uint16_t got = s.read(s.in, size);
  s.in_len = got > EXPLODE_READ_SIZE ? EXPLODE_READ_SIZE : got;
  if (s.in_len <= 4) return EXPLODE_SHORT_INPUT;
  // The dictionary code is judged first: a stream bad in both bytes is refused for it.
  int dictionary_code = s.in[1];
  if (dictionary_code < MIN_DICTIONARY_CODE || dictionary_code > MAX_DICTIONARY_CODE)
    return EXPLODE_BAD_DICTIONARY;
  if (s.in[0] != LITERALS_PLAIN && s.in[0] != LITERALS_CODED) return EXPLODE_BAD_LITERAL_CODING;
  s.dictionary_bits = dictionary_code;
  s.coded_literals = s.in[0] == LITERALS_CODED;
  s.in_pos = 2;
  return EXPLODE_DONE;
}

}  // namespace

void BuildPrefixCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  int code = 0;  // the next canonical code, as a number read first-bit-first
  for (int length = 1; length <= MAX_LITERAL_CODE; ++length) {
    for (int symbol = 0; symbol < count; ++symbol) {
      if (lengths[symbol] != length) continue;
      int sent = code ^ ((1 << length) - 1);  // inverted
      int reversed = 0;                       // first bit into bit 0
      for (int bit = 0; bit < length; ++bit) reversed |= (sent >> (length - 1 - bit) & 1) << bit;
      codes[symbol] = uint16_t(reversed);
      ++code;
    }
    code <<= 1;
  }
}

namespace {

uintptr_t StateAddress(const uint8_t* work_area) {
  return (reinterpret_cast<uintptr_t>(work_area) + alignof(ExplodeState) - 1) &
         ~uintptr_t(alignof(ExplodeState) - 1);
}

}  // namespace

uint16_t Explode(ExplodeReadFn read, ExplodeWriteFn write, uint8_t* work_area) {
  ExplodeState& s = *new (reinterpret_cast<void*>(StateAddress(work_area))) ExplodeState;
  s.read = read;
  s.write = write;
  s.in_pos = s.in_len = 0;
  s.input_ended = false;
  s.end_met = false;
  s.bits = 0;
  s.bit_count = 0;
  s.out_len = s.out_written = 0;
  s.total_out = 0;
  uint16_t result = StartStream(s);
  if (result != EXPLODE_DONE) return result;
  BuildTable(LENGTH_CODE_LENGTHS, LENGTH_SYMBOLS, MAX_LENGTH_CODE, s.length_table);
  BuildTable(DISTANCE_CODE_LENGTHS, DISTANCE_SYMBOLS, MAX_DISTANCE_CODE, s.distance_table);
  if (s.coded_literals)
    BuildTable(LITERAL_CODE_LENGTHS, LITERAL_SYMBOLS, MAX_LITERAL_CODE, s.literal_table);
  result = DecodeItems(s);
  Flush(s);
  return result;
}

bool ExplodeEndMet(const uint8_t* work_area) {
  return reinterpret_cast<const ExplodeState*>(StateAddress(work_area))->end_met;
}
