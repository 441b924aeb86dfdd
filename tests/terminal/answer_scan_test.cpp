#include "terminal/answer_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Answers counted whole, in pieces and among keys; other sequences are not answers.
TEST(AnswerScan, CountsDeviceAttributesAnswersInPieces) {
  struct Case {
    const char* name;
    std::string bytes;
    unsigned answers;
  } cases[] = {
      {"tmux", "\x1b[?1;2c", 1},
      {"xterm's long list", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", 1},
      {"two among keys", "a\x1b[?62;22cb\x1b[?6c", 2},
      {"an arrow is none", "\x1b[A\x1b[?c", 1},
      {"no private marker", "\x1b[0c", 0},
      {"another private reply", "\x1b[?25h", 0},
      {"cut short", "\x1b[?1;2", 0},
      {"a key inside stops it", "\x1b[?1x2c", 0},
  };
  for (const Case& c : cases) {
    AnswerScan whole;
    EXPECT_EQ(ScanAnswers(whole, c.bytes.data(), c.bytes.size()), c.answers) << c.name;
    AnswerScan pieces;
    unsigned counted = 0;
    for (char b : c.bytes) counted += ScanAnswers(pieces, &b, 1);
    EXPECT_EQ(counted, c.answers) << c.name << ", byte by byte";
  }
}

}  // namespace
