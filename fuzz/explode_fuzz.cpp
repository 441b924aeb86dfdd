// libFuzzer entry for the archive decoder. The first input byte picks how many bytes each read
// delivers; the rest is the stream. Besides the sanitizers' checks, it aborts when the decoder
// breaks its call contract: a read asked for other than 2,048 bytes, a read after the input
// ended, an empty or oversized write, or a result outside 0-4.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/explode.h"

namespace {

const uint8_t* stream;  // the stream being decoded
size_t stream_left;     // bytes of it not yet delivered
size_t piece;           // most bytes one read delivers
bool input_ended;       // a read has returned 0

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
  volatile uint8_t sink = buffer[0] ^ buffer[size - 1];  // lets ASan see the whole piece is ours
  (void)sink;
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  piece = 1 + data[0] * 8u;
  stream = data + 1;
  stream_left = size - 1;
  input_ended = false;
  // One byte more than the work area, used from its second byte: an unaligned area of exactly
  // EXPLODE_WORK_SIZE bytes, so any use beyond it is caught.
  std::unique_ptr<uint8_t[]> work(new uint8_t[EXPLODE_WORK_SIZE + 1]);
  if (Explode(Read, Write, work.get() + 1) > EXPLODE_BROKEN_COPY) std::abort();
  return 0;
}
