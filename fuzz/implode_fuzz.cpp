// libFuzzer entry for the archive encoder, which reads whatever file it is given. The first input
// byte picks the literal coding (bit 0) and the dictionary (bits 1-2: 1,024, 2,048 or 4,096
// bytes, 4,096 for both upper values); the rest is the data. Besides the sanitizers' checks, it
// aborts when a stream of either parse does not decode to the data, or when the best parse is
// larger than the default one (it is the smallest the format allows).
#include <cstdlib>
#include <vector>

#include "codec/implode.h"

namespace {

void Check(const std::vector<uint8_t>& data, const std::vector<uint8_t>& stream) {
  ExplodeRun run = ExplodeBytes(stream);
  if (run.result != EXPLODE_DONE || !run.end_met || run.output != data) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size == 0) return 0;
  uint8_t coding = input[0] & 1 ? LITERALS_CODED : LITERALS_PLAIN;
  int dictionary = MIN_DICTIONARY_CODE + (input[0] >> 1 & 3);
  if (dictionary > MAX_DICTIONARY_CODE) dictionary = MAX_DICTIONARY_CODE;
  std::vector<uint8_t> data(input + 1, input + size);
  std::vector<uint8_t> fast = Implode(data, coding, dictionary);
  std::vector<uint8_t> best = ImplodeBest(data, coding, dictionary);
  Check(data, fast);
  Check(data, best);
  if (best.size() > fast.size()) std::abort();
  return 0;
}
