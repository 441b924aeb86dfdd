// The archive encoder: round trips through the decoder in every literal coding and dictionary
// size, the published vector reproduced, and output never worse than plain literals.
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

TEST(Implode, RoundTripsInEveryLiteralCodingAndDictionarySize) {
  for (const Sample& sample : Samples()) {
    for (uint8_t coding : {LITERALS_PLAIN, LITERALS_CODED}) {
      for (int dictionary = MIN_DICTIONARY_CODE; dictionary <= MAX_DICTIONARY_CODE; ++dictionary) {
        std::string what = std::string(sample.name) + ", coding " + std::to_string(coding) +
                           ", dictionary " + std::to_string(dictionary);
        Bytes stream = Implode(sample.data, coding, dictionary);
        ASSERT_GE(stream.size(), 5u) << what;
        EXPECT_EQ(stream[0], coding) << what;
        EXPECT_EQ(stream[1], dictionary) << what;
        EXPECT_LE(stream.size(), AllLiteralSize(sample.data, coding)) << what;
        ExplodeRun run = ExplodeBytes(stream);
        EXPECT_EQ(run.result, EXPLODE_DONE) << what;
        EXPECT_TRUE(run.output == sample.data) << what;
      }
    }
  }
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
