// Decoder throughput and encoder ratio of the archive codec, on a screen-like 48 KB input and a
// mixed corpus of a few MB (and on the real screens: bench_explode build/screens/screens.bin), in
// both literal codings with the 4,096-byte dictionary.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "codec/implode.h"
#include "lib/codec_samples.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Decodes `stream` until at least `min_bytes` of output have been made (and at least 3 times);
// returns MB/s of output, or a negative value if a run did not reproduce `data`.
double DecodeSpeed(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& data,
                   size_t min_bytes) {
  size_t made = 0;
  int runs = 0;
  Clock::time_point start = Clock::now();
  while (made < min_bytes || runs < 3) {
    ExplodeRun run = ExplodeBytes(stream);
    if (run.result != EXPLODE_DONE || run.output.size() != data.size()) return -1;
    made += run.output.size();
    ++runs;
  }
  double seconds = Seconds(start);
  if (ExplodeBytes(stream).output != data) return -1;
  return double(made) / 1e6 / seconds;
}

bool Report(const char* name, const std::vector<uint8_t>& data) {
  for (uint8_t coding : {LITERALS_PLAIN, LITERALS_CODED}) {
    Clock::time_point start = Clock::now();
    std::vector<uint8_t> stream = Implode(data, coding, MAX_DICTIONARY_CODE);
    double encode_seconds = Seconds(start);
    double speed = DecodeSpeed(stream, data, 200u << 20);
    if (speed < 0) {
      std::fprintf(stderr, "bench_explode: %s did not round-trip\n", name);
      return false;
    }
    std::printf("%-8s %-6s %9zu -> %8zu bytes  ratio %5.3f  encode %7.1f MB/s  decode %7.1f MB/s\n",
                name, coding == LITERALS_CODED ? "ascii" : "binary", data.size(), stream.size(),
                double(stream.size()) / double(data.size()),
                double(data.size()) / 1e6 / encode_seconds, speed);
  }
  return true;
}

// The real screen file the build compiles, when given as the first argument.
std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  bool ok = true;
  if (argc > 1) {
    std::vector<uint8_t> screens = ReadFile(argv[1]);
    if (screens.empty()) {
      std::fprintf(stderr, "bench_explode: cannot read %s\n", argv[1]);
      return 1;
    }
    ok = Report("real", screens);
  }
  ok = Report("screens", ScreenSample()) && ok;
  ok = Report("mixed", MixedSample(4u << 20)) && ok;
  return ok ? 0 : 1;
}
