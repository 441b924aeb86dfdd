// The archive decoder: the format's published vector, refusals, streams cut short and broken, and
// the call contract's piece sizes.
#include "codec/explode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/codec_samples.h"
#include "codec/implode.h"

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

TEST(Explode, StopsAskingOnceTheInputHasEnded) {
  // Without an end-of-stream code the decoder reads until a read returns 0, and no further.
  Bytes stream = {0x00, 0x04, 0x82, 0x24, 0x01};
  ExplodeRun run = ExplodeBytes(stream);
  EXPECT_EQ(run.read_sizes.size(), 2u);
}

}  // namespace
