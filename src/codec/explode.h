// Decoder of the screen archive's compressed format (the "implode" format: LZ77 copies and
// literals through fixed prefix codes), with the call contract of the decompression kit the
// program was built against: input pulled through a read callback, output pushed through a write
// callback, all state in a caller-provided work area. The format's fixed facts, shared with the
// build-time encoder, are in codec/format_tables.h.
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

// The same decoder with callbacks that get a context of the caller's back: `read_context` with
// every read, `write_context` with every write. A caller's stream state then lives in an object
// of its own, and decodings may run side by side, each with its own work area.
using ExplodeReadWithFn = uint16_t (*)(void* context, uint8_t* buffer, uint16_t& size);
using ExplodeWriteWithFn = uint16_t (*)(void* context, uint8_t* buffer, uint16_t& size);
uint16_t ExplodeWith(ExplodeReadWithFn read, void* read_context, ExplodeWriteWithFn write,
                     void* write_context, uint8_t* work_area);

// After Explode returned, and while its work area is still held: whether decoding stopped at the
// end-of-stream code. EXPLODE_DONE alone does not tell, since input that runs out between two
// codes ends the same way: a stream cut short is only seen here.
bool ExplodeEndMet(const uint8_t* work_area);
