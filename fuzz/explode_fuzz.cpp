// libFuzzer entry for the archive decoder. The first input byte picks how many bytes each read
// delivers; the rest is the stream. Besides the sanitizers' checks, it aborts when the decoder
// breaks its call contract (a read asked for other than 2,048 bytes, a read after the input
// ended, an empty or oversized write, a result outside 0-4), and when its fast path (whole
// 8-byte loads, taken while a piece holds 8 unread bytes) and its careful path (byte by byte,
// alone when every read delivers 7 bytes or fewer) disagree: result, end-of-stream, output.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/explode.h"

namespace {

const uint8_t* stream;  // the stream being decoded
size_t stream_left;     // bytes of it not yet delivered
size_t piece;           // most bytes one read delivers
bool input_ended;       // a read has returned 0
uint64_t output_hash;   // FNV-1a of the output so far
uint64_t output_bytes;

uint16_t Read(uint8_t* buffer, uint16_t& size) {
  if (size != EXPLODE_READ_SIZE || input_ended) std::abort();
  size_t n = size < piece ? size : piece;
  if (n > stream_left) n = stream_left;
  std::memcpy(buffer, stream, n);
  stream += n;
  stream_left -= n;
  input_ended = n == 0;
  return uint16_t(n);
}

uint16_t Write(uint8_t* buffer, uint16_t& size) {
  if (size == 0 || size > EXPLODE_WRITE_MAX) std::abort();
  for (uint16_t i = 0; i < size; ++i) output_hash = (output_hash ^ buffer[i]) * 1099511628211u;
  output_bytes += size;
  return size;
}

struct Outcome {
  uint16_t result;
  bool end_met;
  uint64_t hash, bytes;
};

Outcome Decode(const uint8_t* data, size_t size, size_t read_piece) {
  stream = data;
  stream_left = size;
  piece = read_piece;
  input_ended = false;
  output_hash = 14695981039346656037u;
  output_bytes = 0;
  // One byte more than the work area, used from its second byte: an unaligned area of exactly
  // EXPLODE_WORK_SIZE bytes, so any use beyond it is caught.
  std::unique_ptr<uint8_t[]> work(new uint8_t[EXPLODE_WORK_SIZE + 1]);
  uint16_t result = Explode(Read, Write, work.get() + 1);
  if (result > EXPLODE_BROKEN_COPY) std::abort();
  return Outcome{result, ExplodeEndMet(work.get() + 1), output_hash, output_bytes};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chosen_piece = 1 + data[0] * 8u;
  Outcome chosen = Decode(data + 1, size - 1, chosen_piece);
  if (chosen_piece == 1) return 0;  // a first read of 1 byte is refused whatever follows
  Outcome careful = Decode(data + 1, size - 1, 7);
  if (chosen.result != careful.result || chosen.end_met != careful.end_met ||
      chosen.hash != careful.hash || chosen.bytes != careful.bytes)
    std::abort();
  return 0;
}
