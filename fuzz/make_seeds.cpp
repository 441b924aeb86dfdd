// Writes the fuzz target's seed corpus into the directory named by its argument: the format's
// published vector and encoder outputs of small samples in every literal coding and dictionary
// size, each behind the piece-size byte that the target reads first.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/implode.h"
#include "lib/codec_samples.h"

namespace {

bool WriteSeed(const std::string& path, uint8_t piece_byte, const std::vector<uint8_t>& stream) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    std::fprintf(stderr, "make_seeds: cannot create '%s': %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  bool ok = std::fputc(piece_byte, file) != EOF &&
            std::fwrite(stream.data(), 1, stream.size(), file) == stream.size();
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "make_seeds: cannot write '%s'\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = WriteSeed(dir + "/vector", 0xff, {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f});
  std::vector<uint8_t> screen = ScreenSample();
  screen.resize(4002);  // one screen record
  const std::vector<uint8_t> samples[] = {TextSample(600, 1), RandomSample(300, 2),
                                          std::vector<uint8_t>(2000, ' '), screen};
  int n = 0;
  for (const std::vector<uint8_t>& sample : samples)
    for (uint8_t coding : {LITERALS_PLAIN, LITERALS_CODED})
      for (int dictionary = MIN_DICTIONARY_CODE; dictionary <= MAX_DICTIONARY_CODE; ++dictionary)
        for (auto encoder : {Implode, ImplodeBest}) {
          const int seed = n++;
          ok = WriteSeed(dir + "/seed" + std::to_string(seed), uint8_t((seed + 1) * 37),
                         encoder(sample, coding, dictionary)) &&
               ok;
        }
  return ok ? 0 : 1;
}
