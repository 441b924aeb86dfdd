// Decoder of the screen archive's compressed format (the "implode" format: LZ77 copies and
// literals through fixed prefix codes), with the call contract of the decompression kit the
// program was built against: input pulled through a read callback, output pushed through a write
// callback, all state in a caller-provided work area. The format's fixed code tables live here
// too, since the build-time encoder writes exactly the codes this decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t EXPLODE_WORK_SIZE = 35256;   // bytes of caller-provided work area
constexpr uint16_t EXPLODE_READ_SIZE = 2048;  // bytes asked of every read
constexpr uint16_t EXPLODE_WRITE_MAX = 4096;  // most bytes handed to one write

// Reads are asked for EXPLODE_READ_SIZE bytes at a time; `size` is passed by reference and not
// changed. A read returns the number of bytes placed in `buffer`; 0 means the input has ended.
using ExplodeReadFn = uint16_t (*)(uint8_t* buffer, uint16_t& size);
// Writes hand over at most EXPLODE_WRITE_MAX decoded bytes at a time; the returned value is
// ignored.
using ExplodeWriteFn = uint16_t (*)(uint8_t* buffer, uint16_t& size);

// Results of Explode.
constexpr uint16_t EXPLODE_DONE = 0;                // end-of-stream code met, or input ran out
                                                    // between two codes
constexpr uint16_t EXPLODE_BAD_DICTIONARY = 1;      // dictionary size code not 4, 5 or 6
constexpr uint16_t EXPLODE_BAD_LITERAL_CODING = 2;  // literal coding byte not 0 or 1
constexpr uint16_t EXPLODE_SHORT_INPUT = 3;         // first read delivered 4 bytes or fewer
constexpr uint16_t EXPLODE_BROKEN_COPY = 4;         // input ended inside a copy reference, or
                                                    // the copy reaches before the output's start

// Decodes one stream; all state lives in `work_area` (EXPLODE_WORK_SIZE bytes, any alignment),
// nothing is kept after the call. The output is complete, in order, when it returns.
uint16_t Explode(ExplodeReadFn read, ExplodeWriteFn write, uint8_t* work_area);

// After Explode returned, and while its work area is still held: whether decoding stopped at the
// end-of-stream code. EXPLODE_DONE alone does not tell, since input that runs out between two
// codes ends the same way: a stream cut short is only seen here.
bool ExplodeEndMet(const uint8_t* work_area);

// ---- The format's facts, shared with the encoder --------------------------------------------

constexpr uint8_t LITERALS_PLAIN = 0;   // header byte 0: literals as plain 8-bit values
constexpr uint8_t LITERALS_CODED = 1;   // header byte 0: literals through LITERAL_CODE_LENGTHS
constexpr int MIN_DICTIONARY_CODE = 4;  // header byte 1: 4, 5, 6 = 1,024, 2,048, 4,096 bytes,
constexpr int MAX_DICTIONARY_CODE = 6;  // also the number of raw low distance bits
constexpr int LENGTH_SYMBOLS = 16;
constexpr int DISTANCE_SYMBOLS = 64;
constexpr int LITERAL_SYMBOLS = 256;
constexpr int MIN_COPY_LENGTH = 2;
constexpr int END_OF_STREAM_LENGTH = 519;  // the largest length value ends the stream
constexpr int MAX_COPY_LENGTH = END_OF_STREAM_LENGTH - 1;
constexpr int SHORT_COPY_LOW_BITS = 2;  // raw low distance bits of a 2-byte copy
constexpr int MAX_SHORT_COPY_DISTANCE = DISTANCE_SYMBOLS << SHORT_COPY_LOW_BITS;  // 256 bytes

// Code length of each length symbol; symbol s covers copy lengths LENGTH_BASE[s] and up.
constexpr uint8_t LENGTH_CODE_LENGTHS[LENGTH_SYMBOLS] = {3, 2, 3, 3, 4, 4, 4, 5,
                                                         5, 5, 5, 6, 6, 6, 7, 7};
// Smallest copy length of each length symbol.
constexpr uint16_t LENGTH_BASE[LENGTH_SYMBOLS] = {2,  3,  4,  5,  6,  7,  8,   9,
                                                  10, 12, 16, 24, 40, 72, 136, 264};
// Raw extra bits after each length symbol, added to its base.
constexpr uint8_t LENGTH_EXTRA_BITS[LENGTH_SYMBOLS] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                       1, 2, 3, 4, 5, 6, 7, 8};
// Code length of each distance symbol (the distance's high 6 bits).
constexpr uint8_t DISTANCE_CODE_LENGTHS[DISTANCE_SYMBOLS] = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
// Code length of each byte value when literals are coded (short codes for common text bytes).
constexpr uint8_t LITERAL_CODE_LENGTHS[LITERAL_SYMBOLS] = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12,  // 0x00
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 0x10
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,   // 0x20
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11,  // 0x30
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,   // 0x40
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,   // 0x50
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,   // 0x60
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12,  // 0x70
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x80
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0x90
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xA0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xB0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xC0
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0xD0
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // 0xE0
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 0xF0
};

// Fills codes[s] with the code of each of `count` symbols whose code lengths are `lengths`, as
// the bits appear in the stream: its first bit in bit 0. How the codes are built is told beside
// the definition.
void BuildPrefixCodes(const uint8_t* lengths, int count, uint16_t* codes);
