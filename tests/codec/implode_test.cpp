// The archive encoder, both parses: round trips through the decoder in every literal coding and
// dictionary size, the published vector reproduced, output never worse than plain literals, and
// the best parse as small as a brute-force shortest path.
#include "codec/implode.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/codec_samples.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sample {
  const char* name;
  Bytes data;
};

std::vector<Sample> Samples() {
  Bytes alternating;
  for (int i = 0; i < 5000; ++i) alternating.push_back(i % 2 ? 0xB0 : 0x20);
  Bytes byte_values;
  for (int round = 0; round < 3; ++round)
    for (int value = 0; value < 256; ++value) byte_values.push_back(uint8_t(value));
  return {
      {"empty", {}},
      {"one byte", {'q'}},
      {"two bytes", {0xff, 0xff}},
      {"long run", Bytes(70000, 0)},
      {"alternating bytes", alternating},
      {"every byte value", byte_values},
      {"random", RandomSample(10000, 3)},
      {"text", TextSample(20000, 5)},
      {"screens", ScreenSample()},
      {"mixed", MixedSample(200000)},
  };
}

// Bytes of a stream that holds every input byte as a literal: the parse may always fall back
// on it, so no output may be longer.
size_t AllLiteralSize(const Bytes& data, uint8_t literal_coding) {
  size_t bits = 16;  // the end-of-stream code
  for (uint8_t byte : data)
    bits += 1 + (literal_coding == LITERALS_CODED ? LITERAL_CODE_LENGTHS[byte] : 8);
  size_t size = 2 + (bits + 7) / 8;
  return size < 5 ? 5 : size;
}

using Encoder = Bytes (*)(const Bytes&, uint8_t, int);
const std::pair<const char*, Encoder> ENCODERS[] = {{"default", Implode}, {"best", ImplodeBest}};

TEST(Implode, RoundTripsInEveryLiteralCodingAndDictionarySize) {
  for (const Sample& sample : Samples()) {
    for (uint8_t coding : {LITERALS_PLAIN, LITERALS_CODED}) {
      for (int dictionary = MIN_DICTIONARY_CODE; dictionary <= MAX_DICTIONARY_CODE; ++dictionary) {
        size_t sizes[2];
        for (int e = 0; e < 2; ++e) {
          std::string what = std::string(ENCODERS[e].first) + ", " + sample.name + ", coding " +
                             std::to_string(coding) + ", dictionary " + std::to_string(dictionary);
          Bytes stream = ENCODERS[e].second(sample.data, coding, dictionary);
          ASSERT_GE(stream.size(), 5u) << what;
          EXPECT_EQ(stream[0], coding) << what;
          EXPECT_EQ(stream[1], dictionary) << what;
          EXPECT_LE(stream.size(), AllLiteralSize(sample.data, coding)) << what;
          ExplodeRun run = ExplodeBytes(stream);
          EXPECT_EQ(run.result, EXPLODE_DONE) << what;
          EXPECT_TRUE(run.end_met) << what;
          EXPECT_TRUE(run.output == sample.data) << what;
          sizes[e] = stream.size();
        }
        EXPECT_LE(sizes[1], sizes[0]) << sample.name << ": the best parse is never larger";
      }
    }
  }
}

// Bits of a copy, from the format's tables alone.
uint32_t CopyBits(int length, int distance, int dictionary) {
  int symbol = LENGTH_SYMBOLS - 1;
  while (LENGTH_BASE[symbol] > length) --symbol;
  int low_bits = length == MIN_COPY_LENGTH ? SHORT_COPY_LOW_BITS : dictionary;
  return 1u + LENGTH_CODE_LENGTHS[symbol] + LENGTH_EXTRA_BITS[symbol] +
         DISTANCE_CODE_LENGTHS[(distance - 1) >> low_bits] + uint32_t(low_bits);
}

// Bytes of the smallest stream of `data`, by brute force: every copy from every distance at
// every position, and the cheapest path through them.
size_t SmallestStreamSize(const Bytes& data, uint8_t coding, int dictionary) {
  size_t n = data.size();
  int reach = 1 << (dictionary + 6);
  std::vector<uint32_t> cost(n + 1, UINT32_MAX);
  cost[0] = 0;
  for (size_t at = 0; at < n; ++at) {
    uint32_t literal = 1u + (coding == LITERALS_CODED ? LITERAL_CODE_LENGTHS[data[at]] : 8u);
    cost[at + 1] = std::min(cost[at + 1], cost[at] + literal);
    for (int distance = 1; distance <= reach && size_t(distance) <= at; ++distance) {
      int length = 0;
      while (at + size_t(length) < n && length < MAX_COPY_LENGTH &&
             data[at + size_t(length)] == data[at + size_t(length) - size_t(distance)])
        ++length;
      for (int l = MIN_COPY_LENGTH; l <= length; ++l)
        if (l > MIN_COPY_LENGTH || distance <= MAX_SHORT_COPY_DISTANCE)
          cost[at + size_t(l)] =
              std::min(cost[at + size_t(l)], cost[at] + CopyBits(l, distance, dictionary));
    }
  }
  uint32_t bits = cost[n] + 1 + LENGTH_CODE_LENGTHS[LENGTH_SYMBOLS - 1] + 8;  // + end of stream
  return std::max<size_t>(5, 2 + (bits + 7) / 8);
}

TEST(Implode, TheBestParseIsAsSmallAsABruteForceShortestPath) {
  // No run reaches the greatest copy length, which the best parse takes as it stands.
  Bytes screen = ScreenSample();
  screen.resize(4002);
  Bytes repeats = RandomSample(1200, 5);
  for (int i = 0; i < 1500; ++i) repeats.push_back(repeats[size_t(i * 7 % 1100)]);
  const Sample samples[] = {
      {"text", TextSample(2500, 8)}, {"screen", screen}, {"random and repeats", repeats}};
  for (const Sample& sample : samples)
    for (uint8_t coding : {LITERALS_PLAIN, LITERALS_CODED})
      for (int dictionary : {MIN_DICTIONARY_CODE, MAX_DICTIONARY_CODE})
        EXPECT_EQ(ImplodeBest(sample.data, coding, dictionary).size(),
                  SmallestStreamSize(sample.data, coding, dictionary))
            << sample.name << ", coding " << int(coding) << ", dictionary " << dictionary;
}

TEST(Implode, TheDefaultStaysNearTheBestOnScreenRecords) {
  // Screen records repeat each other 4,002 bytes back, through long runs of attribute bytes: a
  // copy that starts inside a run must still find its source in the earlier record.
  Bytes screens = ScreenSample();
  for (uint8_t coding : {LITERALS_PLAIN, LITERALS_CODED})
    for (int dictionary = MIN_DICTIONARY_CODE; dictionary <= MAX_DICTIONARY_CODE; ++dictionary)
      EXPECT_LE(Implode(screens, coding, dictionary).size() * 10,
                ImplodeBest(screens, coding, dictionary).size() * 11)
          << "coding " << int(coding) << ", dictionary " << dictionary;
}

TEST(Implode, ReproducesThePublishedTestVector) {
  // The shortest coding of "AIAIAIAIAIAIA" is two literals and one overlapping copy.
  std::string text = "AIAIAIAIAIAIA";
  EXPECT_EQ(Implode(Bytes(text.begin(), text.end()), LITERALS_PLAIN, 4),
            (Bytes{0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f}));
}

TEST(Implode, LargerDictionariesAndCodedLiteralsPayOffWhereTheyShould) {
  Bytes text = TextSample(40000, 11);
  EXPECT_LT(Implode(text, LITERALS_CODED, 6).size(), Implode(text, LITERALS_PLAIN, 6).size());
  // Repeats 3,000 bytes apart are out of reach of the two smaller dictionaries.
  Bytes far = RandomSample(3000, 9);
  far.insert(far.end(), far.begin(), far.end());
  EXPECT_LT(Implode(far, LITERALS_PLAIN, 6).size() * 3, Implode(far, LITERALS_PLAIN, 5).size() * 2);
  EXPECT_EQ(Implode(far, LITERALS_PLAIN, 5).size(), Implode(far, LITERALS_PLAIN, 4).size());
}

TEST(Implode, DictionaryCodesOfTheThreeSizes) {
  const std::pair<int, int> cases[] = {{1024, 4}, {2048, 5}, {4096, 6},
                                       {512, 0},  {8192, 0}, {3000, 0}};
  for (auto [bytes, code] : cases) EXPECT_EQ(DictionaryCode(bytes), code) << bytes;
}

// Runs qelpack with `args` (its messages into qelpack.log) and returns its exit status.
int Qelpack(const std::string& args) {
  std::string command = std::string(QEL_BUILD_DIR) + "/qelpack " + args + " >qelpack.log 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(QelpackCodec, ExitStatusesOfTheImplodeAndExplodeCommands) {
  TempDir dir;
  Bytes text = TextSample(5000, 2);
  std::ofstream("text.txt", std::ios::binary)
      .write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size()));
  const char bad_literal_coding[] = {0x02, 0x06, 0x01, char(0xff), 0x00};
  std::ofstream("bad.imp", std::ios::binary).write(bad_literal_coding, sizeof bad_literal_coding);
  const std::pair<const char*, int> cases[] = {
      {"implode --ascii --dict 2048 text.txt text.imp", 0},
      {"implode --best text.txt best.imp", 0},
      {"explode text.imp text.out", 0},
      {"explode bad.imp bad.out", 1},
      {"implode missing.txt out.imp", 1},
      {"implode text.txt no/such/dir/out.imp", 1},
      {"explode missing.imp out", 1},
      {"implode text.txt", 2},
      {"implode --dict 8192 text.txt out.imp", 2},
      {"implode --fast text.txt out.imp", 2},
      {"explode text.imp", 2},
  };
  for (auto [args, status] : cases) EXPECT_EQ(Qelpack(args), status) << args;
  EXPECT_EQ(FileBytes("text.out"), text);
  Bytes stream = FileBytes("text.imp");
  ASSERT_GE(stream.size(), 2u);
  EXPECT_EQ(stream[0], LITERALS_CODED);
  EXPECT_EQ(stream[1], 5);
  EXPECT_LE(FileBytes("best.imp").size(), Implode(text, LITERALS_PLAIN, 6).size());
}

TEST(QelpackCodec, ExplodeFailsOnAStreamCutShortAndSaysWhy) {
  TempDir dir;
  Bytes text = TextSample(30000, 4);
  Bytes stream = Implode(text, LITERALS_CODED, 6);
  // The first cuts past the middle that end between two codes (the decoder's result is 0, as for
  // a whole stream: only the missing end-of-stream code tells them apart) and inside a copy.
  struct {
    uint16_t result;
    const char* message;
  } const kinds[] = {{EXPLODE_DONE, "end-of-stream code was not met"},
                     {EXPLODE_BROKEN_COPY, "ends inside a copy"}};
  for (auto kind : kinds) {
    size_t cut = stream.size() / 2;
    while (ExplodeBytes(Bytes(stream.begin(), stream.begin() + long(cut))).result != kind.result)
      ++cut;
    WriteFile("cut.imp", Bytes(stream.begin(), stream.begin() + long(cut)));
    EXPECT_EQ(Qelpack("explode cut.imp cut.out"), 1) << cut;
    Bytes log = FileBytes("qelpack.log");
    EXPECT_NE(std::string(log.begin(), log.end()).find(kind.message), std::string::npos) << cut;
    Bytes out = FileBytes("cut.out");  // what was decoded stays, for a look at the damage
    EXPECT_TRUE(out.size() < text.size() && std::equal(out.begin(), out.end(), text.begin()))
        << cut;
  }
}

TEST(QelpackCodec, ExplodeWritesAnEmptyOutputAndLargeOnes) {
  TempDir dir;
  WriteFile("empty.imp", Implode({}, LITERALS_PLAIN, 6));
  EXPECT_EQ(Qelpack("explode empty.imp empty.out"), 0);
  EXPECT_TRUE(std::ifstream("empty.out").good());
  EXPECT_TRUE(FileBytes("empty.out").empty());
  // Larger than the command's file blocks, so both files move in several.
  Bytes mixed = MixedSample(3u << 20);
  WriteFile("mixed.imp", Implode(mixed, LITERALS_PLAIN, 6));
  EXPECT_EQ(Qelpack("explode mixed.imp mixed.out"), 0);
  EXPECT_TRUE(FileBytes("mixed.out") == mixed);
}

}  // namespace
