// libFuzzer entry for the key decoder: whatever bytes a terminal (or a line noise) sends, in
// whatever pieces and at whatever times, the decoder must give only codes GetKey can deliver,
// complete every extended key with its scan code, never count more device-attributes answers
// than there were final c bytes, and never hold on to bytes forever.
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/console_device.h"
#include "terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyDecoder decoder{};
  std::vector<int> keys;
  unsigned finals = 0;  // c bytes: each can end one answer at most
  for (size_t i = 0; i < size; ++i) finals += data[i] == 'c';
  uint64_t now = 0;
  // Each piece: one byte of length (low 4 bits) and time step (high 4 bits), then the bytes.
  while (size > 0) {
    size_t length = data[0] & 15;
    now += (data[0] >> 4) * 10u;
    ++data;
    --size;
    if (length > size) length = size;
    FeedKeyBytes(decoder, std::string_view(reinterpret_cast<const char*>(data), length), now, keys);
    data += length;
    size -= length;
  }
  // Past the longest wait, with no answer due, nothing may stay pending.
  const uint64_t end = now + std::max(kLoneEscapeMs, kSequenceRestMs);
  ExpireKeyBytes(decoder, end, false, keys);
  if (!decoder.pending.empty() || KeyDecoderTimeout(decoder, end, false) != -1) std::abort();
  if (decoder.answers > finals) std::abort();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == kBreakRequest) continue;
    if (keys[i] < 0 || keys[i] > 255) std::abort();
    if (keys[i] == 0 && (i + 1 == keys.size() || keys[i + 1] <= 0)) std::abort();
    if (keys[i] == 0) ++i;  // the scan code
  }
  return 0;
}
