// The build's encoder of the screen archive's compressed format (the one Explode decodes), and a
// memory-to-memory driver of the decoder for the tools, tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/explode.h"
#include "codec/format_tables.h"

// Encodes `data` with the given literal coding (LITERALS_PLAIN or LITERALS_CODED) and dictionary
// code (4, 5 or 6 = 1,024, 2,048 or 4,096 bytes), ending with the end-of-stream code. A stream
// shorter than 5 bytes (only an empty input gives one) is padded with a zero byte behind the
// end-of-stream code, since the decoder refuses a first read of 4 bytes or fewer.
std::vector<uint8_t> Implode(const std::vector<uint8_t>& data, uint8_t literal_coding,
                             int dictionary_code);
// The same, with the copies and literals chosen by the shortest path over their exact bit costs:
// the smallest output the format allows, many times slower.
std::vector<uint8_t> ImplodeBest(const std::vector<uint8_t>& data, uint8_t literal_coding,
                                 int dictionary_code);

// The dictionary code of a dictionary of `bytes` bytes (1,024, 2,048 or 4,096), else 0.
int DictionaryCode(int bytes);

// What one run of Explode over a stream in memory did.
struct ExplodeRun {
  uint16_t result = 0;
  bool end_met = false;  // ExplodeEndMet after the call
  std::vector<uint8_t> output;
  std::vector<uint16_t> read_sizes;  // the size asked of each read, in order
  size_t writes = 0;                 // calls of the write callback
  size_t largest_write = 0;          // bytes, of the largest one
};

// Runs Explode over `stream`; each read delivers as much of what is asked as is left, but at
// most `piece` bytes.
ExplodeRun ExplodeBytes(const std::vector<uint8_t>& stream, size_t piece = EXPLODE_READ_SIZE);
