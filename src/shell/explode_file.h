// File-to-file decompression of the screen archive through the decoder's callbacks.
#pragma once

#include <cstdint>
#include <string>

constexpr int16_t kExplodeNoSource = -1;       // the source cannot be opened for reading
constexpr int16_t kExplodeNoDestination = -2;  // the destination cannot be created

// Decodes the file `source` into a new file `destination` (each name cut to 79 characters).
// Returns -1, -2, or the decoder's result 0-4; a work area that cannot be had ends the program
// with run-time error 203, as every allocation that fails does. Both streams are closed on every
// path; the streams' failures never stop the program.
int16_t ExplodeFile(const std::string& source, const std::string& destination);

// What the last ExplodeFile saw besides its result, for the start-up's check of the screens.
struct ExplodeOutcome {
  bool end_met = false;       // decoding stopped at the end-of-stream code
  bool write_failed = false;  // the destination refused a write; what followed was dropped
  int64_t written = 0;        // bytes stored in the destination
};
extern ExplodeOutcome LastExplode;

// The decoder's callbacks, over the module-level streams of the running ExplodeFile.
uint16_t ExplodeRead(uint8_t* buffer, uint16_t& size);
uint16_t ExplodeWrite(uint8_t* buffer, uint16_t& size);
