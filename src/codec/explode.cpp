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
//
// Two paths decode the same items. The fast one runs while the current input piece holds at
// least 8 unread bytes and the output buffer has room for the longest copy: it tops a 64-bit bit
// buffer up with one 8-byte load per item (an item takes at most 30 bits) and copies in 8-byte
// chunks. The careful one takes one item at a time byte by byte, asks the read callback for the
// next piece only when a code needs it, and tells a stream cut short from one that ended.
#include "codec/explode.h"

#include <cstring>
#include <new>

#include "codec/format_tables.h"

namespace {

constexpr int DICTIONARY_MAX = MAX_DISTANCE;  // bytes of history a copy may reach
constexpr int OUT_BUFFER = 32768;             // history + decoded bytes not yet written
// A chunked copy may write up to 15 bytes past its end; an item starts only where the longest
// copy and those bytes fit.
constexpr int COPY_OVERRUN = 16;
constexpr int OUT_LIMIT = OUT_BUFFER - MAX_COPY_LENGTH - COPY_OVERRUN;
constexpr int FAST_INPUT = 8;  // unread bytes of the current piece that one 8-byte load takes

// All decoding state; it lives in the caller's work area.
struct ExplodeState {
  ExplodeReadWithFn read;
  void* read_context;
  ExplodeWriteWithFn write;
  void* write_context;
  // Pending stream bits, the next one in bit 0. Bits from bit_count up are 0 or already the
  // stream's next bits, so more bytes may be ORed in at bit_count.
  uint64_t bits;
  int bit_count;        // 0-63 valid bits in `bits`
  int in_pos;           // next unread byte of `in`
  int in_len;           // bytes of `in` delivered by the last read
  bool input_ended;     // the read callback returned 0; it is not asked again
  int dictionary_bits;  // 4-6
  bool coded_literals;
  bool end_met;     // the end-of-stream code was read
  int out_len;      // bytes in `out`: history first, then unwritten bytes
  int out_written;  // bytes of `out` already handed to the write callback
  uint8_t in[EXPLODE_READ_SIZE];
  uint8_t out[OUT_BUFFER];
};
// The work area comes with any alignment; the state starts at the first aligned byte in it.
static_assert(sizeof(ExplodeState) + alignof(ExplodeState) - 1 <= EXPLODE_WORK_SIZE,
              "decoding state must fit the work area");

// ---- Lookup tables, built at compile time ------------------------------------------------
// A symbol table is indexed by the next MAX bits of the stream: every index whose low bits are
// a symbol's code holds that symbol (low 8 bits) and its code length (from bit 8 up).

constexpr int ENTRY_LENGTH_SHIFT = 8;

template <int MAX_BITS>
struct SymbolTable {
  uint16_t entry[1 << MAX_BITS];
};

template <int MAX_BITS>
constexpr SymbolTable<MAX_BITS> MakeSymbolTable(const uint8_t* lengths, int count) {
  SymbolTable<MAX_BITS> table{};
  uint16_t codes[LITERAL_SYMBOLS] = {};
  BuildPrefixCodes(lengths, count, codes);
  for (int symbol = 0; symbol < count; ++symbol)
    for (int index = codes[symbol]; index < (1 << MAX_BITS); index += 1 << lengths[symbol])
      table.entry[index] = uint16_t(symbol | lengths[symbol] << ENTRY_LENGTH_SHIFT);
  return table;
}

constexpr SymbolTable<MAX_LENGTH_CODE> LENGTH_TABLE =
    MakeSymbolTable<MAX_LENGTH_CODE>(LENGTH_CODE_LENGTHS, LENGTH_SYMBOLS);
constexpr SymbolTable<MAX_DISTANCE_CODE> DISTANCE_TABLE =
    MakeSymbolTable<MAX_DISTANCE_CODE>(DISTANCE_CODE_LENGTHS, DISTANCE_SYMBOLS);
constexpr SymbolTable<MAX_LITERAL_CODE> LITERAL_TABLE =
    MakeSymbolTable<MAX_LITERAL_CODE>(LITERAL_CODE_LENGTHS, LITERAL_SYMBOLS);

// The fast path's length lookup: the length code and its raw extra bits resolved together.
struct LengthEntry {
  uint16_t base;      // smallest copy length of the symbol
  uint8_t code_bits;  // bits of the length code
  uint8_t extra_bits;
};

struct LengthLookup {
  LengthEntry entry[1 << MAX_LENGTH_CODE];
};

constexpr LengthLookup MakeLengthLookup() {
  LengthLookup lookup{};
  for (int index = 0; index < (1 << MAX_LENGTH_CODE); ++index) {
    int symbol = LENGTH_TABLE.entry[index] & ((1 << ENTRY_LENGTH_SHIFT) - 1);
    lookup.entry[index] =
        LengthEntry{LENGTH_BASE[symbol], LENGTH_CODE_LENGTHS[symbol], LENGTH_EXTRA_BITS[symbol]};
  }
  return lookup;
}

constexpr LengthLookup LENGTH_LOOKUP = MakeLengthLookup();

// ---- Output: a window of history plus the bytes not yet handed to the write callback --------

// Copies `length` bytes from `distance` bytes back to `to`. The copy may overlap its own output
// (a distance shorter than the length repeats the last `distance` bytes). Chunks of 8 or 16
// bytes may write up to COPY_OVERRUN - 1 bytes past the copy; those are overwritten later.
inline void CopyMatch(uint8_t* to, int distance, int length) {
  const uint8_t* from = to - distance;
  if (distance >= 16) {
    for (int i = 0; i < length; i += 16) std::memcpy(to + i, from + i, 16);
  } else if (distance >= 8) {
    for (int i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
  } else {
    // A pattern of the last `distance` bytes, 8 bytes long, written every `step` bytes: a
    // multiple of the distance, so every chunk continues the repetition.
    uint8_t pattern[8];
    for (int i = 0; i < 8; ++i) pattern[i] = from[i % distance];
    int step = 8 - 8 % distance;
    for (int i = 0; i < length; i += step) std::memcpy(to + i, pattern, 8);
  }
}

// Hands every whole EXPLODE_WRITE_MAX piece of unwritten output to the write callback, and with
// `all` the rest too.
void Flush(ExplodeState& s, bool all) {
  while (s.out_len - s.out_written >= EXPLODE_WRITE_MAX || (all && s.out_len > s.out_written)) {
    int n = s.out_len - s.out_written;
    uint16_t size = uint16_t(n < EXPLODE_WRITE_MAX ? n : EXPLODE_WRITE_MAX);
    s.write(s.write_context, s.out + s.out_written, size);
    s.out_written += size;
  }
}

// Called when the output has passed OUT_LIMIT: writes the whole pieces, then moves the last
// DICTIONARY_MAX bytes (which hold the fewer than EXPLODE_WRITE_MAX bytes still unwritten) to
// the buffer's start.
void MakeRoom(ExplodeState& s) {
  Flush(s, false);
  int keep_from = s.out_len - DICTIONARY_MAX;
  std::memmove(s.out, s.out + keep_from, DICTIONARY_MAX);
  s.out_len -= keep_from;
  s.out_written -= keep_from;
}

// ---- The fast path ----------------------------------------------------------------------

enum ItemResult {
  ITEM_DONE,  // an item was decoded (careful path), or the fast path's conditions ended
  ITEM_END_OF_STREAM,
  ITEM_INPUT_ENDED,  // the input ran out between two codes
  ITEM_BROKEN_COPY,
};

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap64(value);
#endif
  return value;
}

// Decodes items while FAST_INPUT unread bytes remain in the piece and the output is below
// OUT_LIMIT. Returns ITEM_DONE when one of those ends, else how the stream stopped.
template <bool CODED_LITERALS>
ItemResult DecodeFast(ExplodeState& s) {
  uint64_t bits = s.bits;
  int count = s.bit_count;
  const uint8_t* in = s.in + s.in_pos;
  const uint8_t* const in_last = s.in + s.in_len - FAST_INPUT;  // last place for a load
  uint8_t* const start = s.out;
  uint8_t* out = s.out + s.out_len;
  uint8_t* const out_last = s.out + OUT_LIMIT;
  const int long_low_bits = s.dictionary_bits;
  ItemResult result = ITEM_DONE;
  while (in <= in_last && out <= out_last) {
    bits |= LoadLittleEndian64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;  // now 56-63 bits: the whole bytes that fitted were taken
    if (!(bits & 1)) {
      int used;
      if (CODED_LITERALS) {
        uint16_t entry = LITERAL_TABLE.entry[(bits >> 1) & ((1u << MAX_LITERAL_CODE) - 1)];
        *out++ = uint8_t(entry);
        used = 1 + (entry >> ENTRY_LENGTH_SHIFT);
      } else {
        *out++ = uint8_t(bits >> 1);
        used = 9;
      }
      bits >>= used;
      count -= used;
      continue;
    }
    const LengthEntry& le = LENGTH_LOOKUP.entry[(bits >> 1) & ((1u << MAX_LENGTH_CODE) - 1)];
    int used = 1 + le.code_bits;
    int length = le.base + int((bits >> used) & ((1u << le.extra_bits) - 1));
    used += le.extra_bits;
    if (length == END_OF_STREAM_LENGTH) {
      bits >>= used;
      count -= used;
      result = ITEM_END_OF_STREAM;
      break;
    }
    int low_bits = length == MIN_COPY_LENGTH ? SHORT_COPY_LOW_BITS : long_low_bits;
    uint16_t entry = DISTANCE_TABLE.entry[(bits >> used) & ((1u << MAX_DISTANCE_CODE) - 1)];
    used += entry >> ENTRY_LENGTH_SHIFT;
    int low = int((bits >> used) & ((1u << low_bits) - 1));
    int distance = ((entry & 0xff) << low_bits | low) + 1;
    used += low_bits;
    bits >>= used;
    count -= used;
    // Until the buffer first slides it holds the whole output; after, DICTIONARY_MAX bytes at
    // least. Either way a copy from before its start has nothing to copy.
    if (distance > out - start) {
      result = ITEM_BROKEN_COPY;
      break;
    }
    CopyMatch(out, distance, length);
    out += length;
  }
  s.bits = bits;
  s.bit_count = count;
  s.in_pos = int(in - s.in);
  s.out_len = int(out - s.out);
  return result;
}

// ---- The careful path: bytes from the read callback, bits from bit 0 of each byte up -------

// Fetches the next input byte into `byte`; false once the input has ended.
bool NextByte(ExplodeState& s, uint8_t& byte) {
  if (s.in_pos == s.in_len) {
    if (s.input_ended) return false;
    uint16_t size = EXPLODE_READ_SIZE;
    uint16_t got = s.read(s.read_context, s.in, size);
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
    s.bits |= uint64_t(byte) << s.bit_count;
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

// A copy's length: a length symbol, then its raw extra bits added to the symbol's base.
bool DecodeLength(ExplodeState& s, int& length) {
  int symbol, extra = 0;
  if (!DecodeSymbol(s, LENGTH_TABLE.entry, MAX_LENGTH_CODE, symbol)) return false;
  if (!TakeBits(s, LENGTH_EXTRA_BITS[symbol], extra)) return false;
  length = LENGTH_BASE[symbol] + extra;
  return true;
}

// A copy's distance: the high 6 bits through the distance code, then the low bits raw: 2 bits
// for a 2-byte copy (reaching 256 bytes back at most), else the dictionary code's 4-6 bits.
bool DecodeDistance(ExplodeState& s, int length, int& distance) {
  int high, low;
  int low_bits = length == MIN_COPY_LENGTH ? SHORT_COPY_LOW_BITS : s.dictionary_bits;
  if (!DecodeSymbol(s, DISTANCE_TABLE.entry, MAX_DISTANCE_CODE, high)) return false;
  if (!TakeBits(s, low_bits, low)) return false;
  distance = (high << low_bits | low) + 1;
  return true;
}

// Decodes one item. Each item opens with one flag bit: 0 a literal, 1 a copy. The encoder pads
// the last byte with 0 bits, which read as the start of a literal, so input that ends inside a
// literal ends the stream cleanly, while input that ends after a copy's flag is a stream cut
// short.
ItemResult DecodeCareful(ExplodeState& s) {
  int is_copy, length, distance, value;
  if (!TakeBits(s, 1, is_copy)) return ITEM_INPUT_ENDED;
  if (!is_copy) {
    bool ok = s.coded_literals ? DecodeSymbol(s, LITERAL_TABLE.entry, MAX_LITERAL_CODE, value)
                               : TakeBits(s, 8, value);
    if (!ok) return ITEM_INPUT_ENDED;
    s.out[s.out_len++] = uint8_t(value);
    return ITEM_DONE;
  }
  if (!DecodeLength(s, length)) return ITEM_BROKEN_COPY;
  if (length == END_OF_STREAM_LENGTH) return ITEM_END_OF_STREAM;
  if (!DecodeDistance(s, length, distance)) return ITEM_BROKEN_COPY;
  if (distance > s.out_len) return ITEM_BROKEN_COPY;  // see DecodeFast
  CopyMatch(s.out + s.out_len, distance, length);
  s.out_len += length;
  return ITEM_DONE;
}

// Decodes items until the end-of-stream code, the end of the input or a broken copy.
uint16_t DecodeItems(ExplodeState& s) {
  for (;;) {
    if (s.out_len > OUT_LIMIT) MakeRoom(s);
    ItemResult result = s.coded_literals ? DecodeFast<true>(s) : DecodeFast<false>(s);
    if (result == ITEM_DONE && s.out_len <= OUT_LIMIT) result = DecodeCareful(s);
    switch (result) {
      case ITEM_DONE:
        break;
      case ITEM_END_OF_STREAM:
        s.end_met = true;
        return EXPLODE_DONE;
      case ITEM_INPUT_ENDED:
        return EXPLODE_DONE;
      case ITEM_BROKEN_COPY:
        return EXPLODE_BROKEN_COPY;
    }
  }
}

// Reads the first piece of input and the 2-byte header. Returns EXPLODE_DONE when decoding may
// begin, else the refusal.
uint16_t StartStream(ExplodeState& s) {
  uint16_t size = EXPLODE_READ_SIZE;
  uint16_t got = s.read(s.read_context, s.in, size);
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

uintptr_t StateAddress(const uint8_t* work_area) {
  return (reinterpret_cast<uintptr_t>(work_area) + alignof(ExplodeState) - 1) &
         ~uintptr_t(alignof(ExplodeState) - 1);
}

}  // namespace

uint16_t ExplodeWith(ExplodeReadWithFn read, void* read_context, ExplodeWriteWithFn write,
                     void* write_context, uint8_t* work_area) {
  // Only the fields are set; the buffers are filled before they are read.
  ExplodeState& s = *new (reinterpret_cast<void*>(StateAddress(work_area))) ExplodeState;
  s.read = read;
  s.read_context = read_context;
  s.write = write;
  s.write_context = write_context;
  s.bits = 0;
  s.bit_count = 0;
  s.in_pos = s.in_len = 0;
  s.input_ended = false;
  s.end_met = false;
  s.out_len = s.out_written = 0;
  uint16_t result = StartStream(s);
  if (result != EXPLODE_DONE) return result;
  result = DecodeItems(s);
  Flush(s, true);
  return result;
}

namespace {

// The plain callbacks of Explode, handed to ExplodeWith as its context.
struct PlainCallbacks {
  ExplodeReadFn read;
  ExplodeWriteFn write;
};

uint16_t PlainRead(void* context, uint8_t* buffer, uint16_t& size) {
  return static_cast<PlainCallbacks*>(context)->read(buffer, size);
}

uint16_t PlainWrite(void* context, uint8_t* buffer, uint16_t& size) {
  return static_cast<PlainCallbacks*>(context)->write(buffer, size);
}

}  // namespace

uint16_t Explode(ExplodeReadFn read, ExplodeWriteFn write, uint8_t* work_area) {
  PlainCallbacks plain{read, write};
  return ExplodeWith(PlainRead, &plain, PlainWrite, &plain, work_area);
}

bool ExplodeEndMet(const uint8_t* work_area) {
  return reinterpret_cast<const ExplodeState*>(StateAddress(work_area))->end_met;
}
