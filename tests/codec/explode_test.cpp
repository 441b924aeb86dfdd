// The archive decoder: the format's published vector, refusals, streams cut short and broken, the
// call contract's piece sizes, and its fast path (whole 8-byte loads, chunked copies) against its
// careful one (byte by byte), which it must match on any stream.
#include "codec/explode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/implode.h"
#include "lib/codec_samples.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Explode, DecodesThePublishedTestVector) {
  ExplodeRun run = ExplodeBytes({0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f});
  EXPECT_EQ(run.result, EXPLODE_DONE);
  EXPECT_EQ(Text(run.output), "AIAIAIAIAIAIA");
}

struct StreamCase {
  const char* what;
  Bytes stream;
  uint16_t result;
  std::string output;
};

TEST(Explode, ResultsOfRefusedCutAndBrokenStreams) {
  const StreamCase cases[] = {
      {"no input", {}, EXPLODE_SHORT_INPUT, ""},
      {"1 byte", {0x00}, EXPLODE_SHORT_INPUT, ""},
      {"4 bytes, a whole empty stream", {0x00, 0x06, 0x01, 0xff}, EXPLODE_SHORT_INPUT, ""},
      {"dictionary code 3", {0x00, 0x03, 0x01, 0xff, 0x00}, EXPLODE_BAD_DICTIONARY, ""},
      {"dictionary code 7", {0x01, 0x07, 0x01, 0xff, 0x00}, EXPLODE_BAD_DICTIONARY, ""},
      {"both header bytes bad", {0x02, 0x07, 0x01, 0xff, 0x00}, EXPLODE_BAD_DICTIONARY, ""},
      {"literal coding 2", {0x02, 0x06, 0x01, 0xff, 0x00}, EXPLODE_BAD_LITERAL_CODING, ""},
      {"literal coding 255", {0xff, 0x04, 0x01, 0xff, 0x00}, EXPLODE_BAD_LITERAL_CODING, ""},
      {"empty stream, padded", {0x00, 0x06, 0x01, 0xff, 0x00}, EXPLODE_DONE, ""},
      {"end code in ASCII mode", {0x01, 0x04, 0x01, 0xff, 0x00}, EXPLODE_DONE, ""},
      // The test vector cut short: inside the copy's length, inside the end-of-stream code.
      {"cut in a copy", {0x00, 0x04, 0x82, 0x24, 0x25}, EXPLODE_BROKEN_COPY, "AI"},
      {"cut in the end code",
       {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80},
       EXPLODE_BROKEN_COPY,
       "AIAIAIAIAIAIA"},
      // "A", "I", then zero padding: the input ends between two codes.
      {"cut between codes", {0x00, 0x04, 0x82, 0x24, 0x01}, EXPLODE_DONE, "AI"},
      // A copy of 3 bytes from 2 bytes back as the first item reaches before the output.
      {"copy before the start", {0x00, 0x04, 0x3f, 0x00, 0x00}, EXPLODE_BROKEN_COPY, ""},
      {"copy beyond the output", {0x00, 0x04, 0x82, 0x7e, 0x00}, EXPLODE_BROKEN_COPY, "A"},
  };
  for (const StreamCase& c : cases) {
    ExplodeRun run = ExplodeBytes(c.stream);
    EXPECT_EQ(run.result, c.result) << c.what;
    EXPECT_EQ(Text(run.output), c.output) << c.what;
  }
}

TEST(Explode, FirstReadOfFourBytesOrFewerIsRefusedWhateverFollows) {
  Bytes stream = Implode(TextSample(3000, 7), LITERALS_CODED, 5);
  EXPECT_EQ(ExplodeBytes(stream, 4).result, EXPLODE_SHORT_INPUT);
  EXPECT_TRUE(ExplodeBytes(stream, 4).output.empty());
  // Past the first read, any piece size decodes the same.
  ExplodeRun small = ExplodeBytes(stream, 5);
  EXPECT_EQ(small.result, EXPLODE_DONE);
  EXPECT_EQ(small.output, TextSample(3000, 7));
}

TEST(Explode, AsksForWholeReadsAndWritesAtMostOnePieceAtATime) {
  Bytes screens = ScreenSample();
  Bytes runs(20000, 'x');  // long overlapping copies cross every piece boundary
  for (const Bytes& data : {screens, runs}) {
    ExplodeRun run = ExplodeBytes(Implode(data, LITERALS_PLAIN, 6));
    EXPECT_EQ(run.result, EXPLODE_DONE);
    EXPECT_EQ(run.output, data);
    for (uint16_t asked : run.read_sizes) EXPECT_EQ(asked, EXPLODE_READ_SIZE);
    EXPECT_EQ(run.largest_write, EXPLODE_WRITE_MAX);
    EXPECT_EQ(run.writes, (data.size() + EXPLODE_WRITE_MAX - 1) / EXPLODE_WRITE_MAX);
  }
}

// Piece sizes for the read callback: below 8 bytes the fast path never runs, so those decodings
// take the careful path alone; the others switch between both at every piece's end.
constexpr size_t CAREFUL_ONLY = 7;
const size_t PIECES[] = {CAREFUL_ONLY, 8, 9, 13, 100, 2047, EXPLODE_READ_SIZE};

TEST(Explode, CopiesOfEveryShortDistanceAndManyLengths) {
  // Each block: `distance` fresh random bytes, then those bytes repeated for `length` bytes, so
  // the copy's nearest source is `distance` back and overlaps itself when shorter than it.
  Bytes data;
  uint32_t seed = 1;
  for (int distance = 1; distance <= 24; ++distance)
    for (int length : {2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 300, 518, 519, 1500}) {
      Bytes fresh = RandomSample(size_t(distance), seed++);
      data.insert(data.end(), fresh.begin(), fresh.end());
      for (int i = 0; i < length; ++i) data.push_back(fresh[size_t(i % distance)]);
    }
  for (uint8_t coding : {LITERALS_PLAIN, LITERALS_CODED}) {
    Bytes stream = Implode(data, coding, 6);
    for (size_t piece : PIECES) {
      ExplodeRun run = ExplodeBytes(stream, piece);
      EXPECT_EQ(run.result, EXPLODE_DONE) << "piece " << piece;
      EXPECT_TRUE(run.end_met) << "piece " << piece;
      EXPECT_TRUE(run.output == data) << "coding " << int(coding) << ", piece " << piece;
    }
  }
}

TEST(Explode, FastAndCarefulPathsAgreeOnDamagedStreams) {
  // Valid streams with a run of random bytes written over them at some point: decoding goes on
  // through garbage (long copies, copies from before the start, cut copies) in every piece
  // position. Both paths must stop at the same item with the same output.
  Bytes data = MixedSample(60000);
  std::vector<Bytes> streams;
  for (uint8_t coding : {LITERALS_PLAIN, LITERALS_CODED})
    for (int dictionary = MIN_DICTIONARY_CODE; dictionary <= MAX_DICTIONARY_CODE; ++dictionary)
      streams.push_back(Implode(data, coding, dictionary));
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    Bytes stream = streams[seed % streams.size()];
    Bytes noise = RandomSample(1 + seed * 7 % 400, seed);
    size_t at = 2 + seed * 7919 % (stream.size() - 2);
    std::copy_n(noise.begin(), std::min(noise.size(), stream.size() - at),
                stream.begin() + long(at));
    if (seed % 4 == 0) stream.resize(at + noise.size() / 2);  // and cut short inside the noise
    ExplodeRun careful = ExplodeBytes(stream, CAREFUL_ONLY);
    for (size_t piece : PIECES) {
      ExplodeRun run = ExplodeBytes(stream, piece);
      EXPECT_EQ(run.result, careful.result) << "seed " << seed << ", piece " << piece;
      EXPECT_EQ(run.end_met, careful.end_met) << "seed " << seed << ", piece " << piece;
      EXPECT_TRUE(run.output == careful.output) << "seed " << seed << ", piece " << piece;
    }
  }
}

TEST(Explode, AStreamCutAnywhereGivesAPrefixAndNoEndOfStream) {
  Bytes data = TextSample(6000, 3);
  data.insert(data.end(), 3000, ' ');
  for (uint8_t coding : {LITERALS_PLAIN, LITERALS_CODED}) {
    Bytes stream = Implode(data, coding, 5);
    EXPECT_TRUE(ExplodeBytes(stream).end_met);
    for (size_t cut = 5; cut < stream.size(); ++cut) {
      ExplodeRun run = ExplodeBytes(Bytes(stream.begin(), stream.begin() + long(cut)));
      std::string what = "coding " + std::to_string(coding) + ", cut at " + std::to_string(cut);
      EXPECT_TRUE(run.result == EXPLODE_DONE || run.result == EXPLODE_BROKEN_COPY) << what;
      EXPECT_FALSE(run.end_met) << what;
      ASSERT_LE(run.output.size(), data.size()) << what;
      EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), data.begin())) << what;
    }
  }
}

// Streams written bit by bit, for items the encoder would never choose (plain literals only).
struct BitWriter {
  Bytes bytes{LITERALS_PLAIN, 4};  // dictionary of 1,024 bytes: 4 low distance bits
  uint32_t bits = 0;
  int count = 0;
  void Put(uint32_t value, int n) {
    bits |= value << count;
    for (count += n; count >= 8; count -= 8) bytes.push_back(uint8_t(bits)), bits >>= 8;
  }
  void Literal(uint8_t byte) { Put(0, 1), Put(byte, 8); }
  // A copy of a length of 3 to 9 (no extra bits) from `distance` (at most 1,024) bytes back.
  void Copy(int length, int distance) {
    uint16_t length_codes[LENGTH_SYMBOLS], distance_codes[DISTANCE_SYMBOLS];
    BuildPrefixCodes(LENGTH_CODE_LENGTHS, LENGTH_SYMBOLS, length_codes);
    BuildPrefixCodes(DISTANCE_CODE_LENGTHS, DISTANCE_SYMBOLS, distance_codes);
    int symbol = length - LENGTH_BASE[0], high = (distance - 1) >> 4;
    Put(1, 1), Put(length_codes[symbol], LENGTH_CODE_LENGTHS[symbol]);
    Put(distance_codes[high], DISTANCE_CODE_LENGTHS[high]), Put(uint32_t(distance - 1) & 15, 4);
  }
  Bytes Finish() {
    Put(0, 7);
    return bytes;
  }
};

TEST(Explode, ACopyReachingOneBytePastTheStartIsBrokenOnBothPaths) {
  for (int before : {1, 2, 7, 8, 9, 100, 1023}) {
    for (int reach : {0, 1}) {
      BitWriter w;
      for (int i = 0; i < before; ++i) w.Literal(uint8_t('a' + i % 26));
      w.Copy(3, before + reach);
      for (int i = 0; i < 40; ++i) w.Literal('z');  // keeps the fast path going past the copy
      Bytes stream = w.Finish();
      for (size_t piece : PIECES) {
        std::string what = std::to_string(before) + " bytes, copy from " +
                           std::to_string(before + reach) + " back, piece " + std::to_string(piece);
        ExplodeRun run = ExplodeBytes(stream, piece);
        EXPECT_EQ(run.result, reach ? EXPLODE_BROKEN_COPY : EXPLODE_DONE) << what;
        EXPECT_EQ(run.output.size(), size_t(reach ? before : before + 3 + 40)) << what;
      }
    }
  }
}

TEST(Explode, StopsAskingOnceTheInputHasEnded) {
  // Without an end-of-stream code the decoder reads until a read returns 0, and no further.
  Bytes stream = {0x00, 0x04, 0x82, 0x24, 0x01};
  ExplodeRun run = ExplodeBytes(stream);
  EXPECT_EQ(run.read_sizes.size(), 2u);
}

}  // namespace
