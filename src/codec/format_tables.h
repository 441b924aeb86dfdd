// The fixed facts of the screen archive's compressed format, shared by its decoder and encoder:
// the header values, the copy length and distance ranges, and the three fixed prefix codes. How
// the bits are laid out is told in codec/explode.cpp, beside the code that reads them.
#pragma once

#include <cstdint>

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
constexpr int MAX_DISTANCE = DISTANCE_SYMBOLS << MAX_DICTIONARY_CODE;             // 4,096 bytes
constexpr int MAX_LENGTH_CODE = 7;    // bits of the longest length code
constexpr int MAX_DISTANCE_CODE = 8;  // bits of the longest distance code
constexpr int MAX_LITERAL_CODE = 13;  // bits of the longest literal code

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

// The format's codes are canonical prefix codes with every bit inverted: codes are dealt out in
// order of length, and within one length in symbol order, counting up from all zeros, and then
// each bit is flipped; the stream carries a code's bits first-bit-first, so the first bit of a
// code lands in bit 0 of a bit buffer filled from bit 0 up. The format's published test vector
// shows it: the 2-bit code of distance symbol 0 is canonical 00, sent as 11.
//
// Fills codes[s] with the code of each of `count` symbols whose code lengths are `lengths`, as
// the bits appear in the stream: its first bit in bit 0. Usable at compile time.
constexpr void BuildPrefixCodes(const uint8_t* lengths, int count, uint16_t* codes) {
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
