/*
 * Checks that raw terminal input becomes the right key codes and that replies to a
 * device-attributes request are counted instead of typed. Bytes go in through FeedKeyBytes, which
 * appends finished codes to a vector and keeps an unfinished sequence in the KeyDecoder.
 * ExpireKeyBytes later settles what is still pending, so a test that ends on a partial sequence
 * must call it to see the outcome. Time is a plain millisecond argument, which lets the tests step
 * through the two waits, kLoneEscapeMs and kSequenceRestMs, without sleeping.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "platform/console_device.h"
#include "support/files.h"

namespace {

// One input and the codes it must give. A key without a character takes two entries, 0 and then
// its scan code, so Up is {0, 72} and a lone 0 is not a key.
struct KeyCase {
  const char* name;
  std::string bytes;  // all arriving at once
  std::vector<int> codes;
};

// Feeds `bytes` in one piece, then waits out whatever is left pending.
std::vector<int> Decode(const std::string& bytes) {
  KeyDecoder d{};
  std::vector<int> codes;
  FeedKeyBytes(d, bytes, 1000, codes);
  // Expiring at the full kSequenceRestMs after the bytes arrived, with no answer due, leaves
  // nothing pending: a lone ESC comes out as 27 and an incomplete sequence is dropped.
  ExpireKeyBytes(d, 1000 + kSequenceRestMs, false, codes);
  return codes;
}

// Some literals are split because a hex escape takes every hex digit after it: "\x1bd" would be
// one escape, not ESC and d. The NUL case passes its length, since a plain literal would end at
// the NUL. The pictures matter because CP437 has the left arrow at 27 and the note at 13, which
// would otherwise type Esc and Enter. Likewise the overlong forms C1 81 and E0 80 8D would decode
// to 'A' and 13. The overlong sequence is given up at 16 bytes, ESC [ and 14 digits, so the x
// behind it is a key.
const KeyCase kKeyCases[] = {
    {"printable ASCII", "aZ ~", {'a', 'Z', ' ', '~'}},
    {"Enter, Tab, Backspace as 8 and 127", "\r\t\x08\x7f", {13, 9, 8, 8}},
    {"Ctrl letters", "\x01\x1a\x13\x11", {1, 26, 19, 17}},
    {"Ctrl-C is Ctrl-Break", "a\x03", {'a', kBreakRequest}},
    {"NUL dropped", std::string("a\0b", 3), {'a', 'b'}},
    {"lone Esc", "\x1b", {27}},
    {"Esc Esc", "\x1b\x1b", {27, 27}},
    {"Esc prefixing a key is Alt: Alt+Enter, Alt+Backspace, Alt+Up",
     "\x1b\r\x1b\x7f\x1b\x1b[A\x1b\x1bOB",
     {13, 8, 0, 72, 0, 80}},
    {"line feed is Enter", "a\nb", {'a', 13, 'b'}},
    {"application keypad", "\x1bOM\x1bOp\x1bOy\x1bOk\x1bOn", {13, '0', '9', '+', '.'}},
    {"CSI arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {0, 72, 0, 80, 0, 75, 0, 77}},
    {"SS3 arrows", "\x1bOA\x1bOB\x1bOD\x1bOC", {0, 72, 0, 80, 0, 75, 0, 77}},
    {"xterm Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
    {"VT220 editing keys",
     "\x1b[1~\x1b[4~\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
     {0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
    {"rxvt Home End", "\x1b[7~\x1b[8~", {0, 71, 0, 79}},
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
    {"F1-F5 rxvt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
    {"Linux console F1-F5",
     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"xterm modifiers", "\x1b[1;5A\x1b[1;2B\x1b[1;3D\x1b[1;8C", {0, 72, 0, 80, 0, 75, 0, 77}},
    {"xterm modified F1 and Del", "\x1b[1;5P\x1b[3;5~\x1b[21;2~", {0, 59, 0, 83, 0, 68}},
    {"rxvt modifiers", "\x1b[5^\x1b[6$\x1b[3@\x1b[a\x1bOd", {0, 73, 0, 81, 0, 83, 0, 72, 0, 75}},
    {"Shift-Tab", "\x1b[Z", {0, 15}},
    {"Alt letters",
     "\x1b"
     "d\x1bQ\x1bm",
     {0, 32, 0, 16, 0, 50}},
    {"Alt digits",
     "\x1b"
     "1\x1b"
     "0",
     {0, 120, 0, 129}},
    {"Alt O after the timeout", "\x1bO", {0, 24}},
    {"Alt punctuation dropped", "\x1b.x", {'x'}},
    {"unknown sequences dropped whole", "\x1b[99~a\x1b[1;5Xb\x1bOzc", {'a', 'b', 'c'}},
    {"sequence cut by a control byte", "\x1b[1\r", {13}},
    {"overlong sequence dropped", "\x1b[" + std::string(14, '1') + "x", {'x'}},
    {"incomplete sequence dropped at the timeout", "\x1b[1;", {}},
    {"UTF-8 of CP437 128-255", "\xc3\xa9\xe2\x96\x91\xc2\xa0", {130, 176, 255}},
    {"UTF-8 of CP437 pictures never a control code", "\xe2\x86\x90\xe2\x99\xaa\xe2\x86\xb5", {}},
    {"UTF-8 without a CP437 glyph dropped",
     "\xe4\xb8\xad\xf0\x9f\x98\x80"
     "a",
     {'a'}},
    {"overlong UTF-8 of ASCII dropped",
     "\xc1\x81\xe0\x80\x8d"
     "b",
     {'b'}},
    {"stray continuation bytes dropped",
     "\x80\xbf"
     "c",
     {'c'}},
    {"UTF-8 cut short",
     "\xc3"
     "d",
     {'d'}},
};

TEST(KeyDecoder, DecodesTerminalBytesToKeyCodes) {
  for (const KeyCase& c : kKeyCases) EXPECT_EQ(Decode(c.bytes), c.codes) << c.name;
}

// Keys arrive byte by byte from slow links; a sequence split across reads still decodes.
TEST(KeyDecoder, SequencesSplitAcrossReads) {
  for (const KeyCase& c : kKeyCases) {
    KeyDecoder d{};
    std::vector<int> codes;
    // Every byte carries the same time and nothing expires in between, so this tests only that the
    // state held in the decoder survives from call to call.
    for (size_t i = 0; i < c.bytes.size(); ++i) FeedKeyBytes(d, c.bytes.substr(i, 1), 1000, codes);
    ExpireKeyBytes(d, 1000 + kSequenceRestMs, false, codes);
    EXPECT_EQ(codes, c.codes) << c.name;
  }
}

TEST(KeyDecoder, LoneEscapeWaitsForItsTimeout) {
  KeyDecoder d{};
  std::vector<int> codes;
  // -1 means nothing is pending, so there is no deadline to wait for; the last check expects it
  // again once the ESC has been delivered.
  EXPECT_EQ(KeyDecoderTimeout(d, 0, false), -1);
  FeedKeyBytes(d, "\x1b", 1000, codes);
  EXPECT_TRUE(codes.empty());
  // The wait counts from the byte's arrival at 1000, so at 1010 ten milliseconds are used up. When
  // an answer is due the same ESC gets the longer limit.
  EXPECT_EQ(KeyDecoderTimeout(d, 1010, false), static_cast<int>(kLoneEscapeMs) - 10);
  EXPECT_EQ(KeyDecoderTimeout(d, 1010, true), static_cast<int>(kSequenceRestMs) - 10);
  // One millisecond short of the limit the ESC must stay pending; at the limit it is released only
  // if no answer is due.
  ExpireKeyBytes(d, 1000 + kLoneEscapeMs - 1, false, codes);
  EXPECT_TRUE(codes.empty());
  ExpireKeyBytes(d, 1000 + kLoneEscapeMs, true, codes);
  EXPECT_TRUE(codes.empty()) << "an answer is due: the ESC may be its first byte";
  ExpireKeyBytes(d, 1000 + kLoneEscapeMs, false, codes);
  EXPECT_EQ(codes, std::vector<int>{27});
  EXPECT_EQ(KeyDecoderTimeout(d, 1100, false), -1);
}

// Bytes as the console reads them: each step either reads bytes at its time or is a wait that saw
// no input until then (nullptr). A loaded host hands over one write of the terminal in pieces and
// runs the reader late, so pieces read far apart may have arrived together; only a wait that saw
// nothing tells that the rest is not coming. A device-attributes answer cut anywhere is still one
// answer and types nothing.
TEST(KeyDecoder, PiecesReadLateOrAfterAWaitStillJoin) {
  // The steps below hold a pointer into this string, so it has to outlive the table and stay
  // unmodified.
  const std::string answer = "\x1b[?62;22c";
  struct Step {
    uint64_t at_ms;
    const char* bytes;
  };
  // The short wait applies to an ESC standing alone; after ESC [ the longer one holds even with no
  // answer due, so the arrow cut there still gives {0, 72}. Once a wait has released the ESC, a
  // following d is a plain letter, not Alt+D, which would be {0, 32}.
  struct Case {
    const char* name;
    bool answer_due;
    std::vector<Step> steps;
    std::vector<int> codes;
    unsigned answers;
  } cases[] = {
      {"answer in halves, the second read late", true, {{0, "\x1b[?6"}, {80, "2;22c"}}, {}, 1},
      {"answer cut after its ESC, a wait between",
       true,
       {{0, "\x1b"}, {kLoneEscapeMs, nullptr}, {60, "[?62;22c"}},
       {},
       1},
      {"answer cut after ESC [, waits between",
       true,
       {{0, "\x1b["}, {50, nullptr}, {300, nullptr}, {400, "?62;22c"}},
       {},
       1},
      {"answer cut inside its parameters, a key glued behind",
       true,
       {{0, "\x1b[?62;"}, {50, nullptr}, {90, "22c\x1b[B"}},
       {0, 80},
       1},
      {"arrow cut after its ESC, read late", false, {{0, "\x1b"}, {80, "[B"}}, {0, 80}, 0},
      {"arrow cut after ESC [, a wait between",
       false,
       {{0, "\x1b["}, {kLoneEscapeMs, nullptr}, {70, "A"}},
       {0, 72},
       0},
      {"Esc, a wait, then a letter", false, {{0, "\x1b"}, {50, nullptr}, {70, "d"}}, {27, 'd'}, 0},
      {"Esc while an answer is due, the answer after a wait",
       true,
       {{0, "\x1b"}, {50, nullptr}, {120, answer.c_str()}},
       {27},
       1},
      {"Esc while an answer is due that never comes",
       true,
       {{0, "\x1b"}, {50, nullptr}, {kSequenceRestMs, nullptr}},
       {27},
       0},
      {"incomplete sequence dropped after its wait",
       false,
       {{0, "\x1b[1;"}, {kLoneEscapeMs, nullptr}, {kSequenceRestMs, nullptr}, {1100, "a"}},
       {'a'},
       0},
  };
  for (const Case& c : cases) {
    KeyDecoder d{};
    std::vector<int> codes;
    // Only a wait step can expire anything: a feed at 80 ms still joins an ESC from 0 ms. No
    // closing expiry follows the loop, so a case that needs one lists it as its last wait.
    for (const Step& step : c.steps) {
      if (step.bytes)
        FeedKeyBytes(d, step.bytes, 1000 + step.at_ms, codes);
      else
        ExpireKeyBytes(d, 1000 + step.at_ms, c.answer_due, codes);
    }
    EXPECT_EQ(codes, c.codes) << c.name;
    EXPECT_EQ(d.answers, c.answers) << c.name;
  }
}

// Meant for ASCII only: where char is signed, a byte from 128 up would turn into a negative code.
std::vector<int> Codes(const std::string& ascii) {
  return std::vector<int>(ascii.begin(), ascii.end());
}

// The answers to the primary device-attributes request that the console sends to pace its frames:
// counted, never keys, whether they come whole or byte by byte, among keys or after an Esc.
TEST(KeyDecoder, DeviceAttributesAnswersAreCountedNeverKeys) {
  // At 35 bytes this is longer than the 16 at which an ordinary sequence is dropped, so a sequence
  // with a private marker needs the larger limit of 96. In the overlong case ESC [ ? and 93 digits
  // reach that limit, which leaves 27 of the 120 digits as keys.
  const std::string xterm = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
  // An Esc before an answer stays a key of its own, giving {27}, whereas before an arrow it is
  // taken as Alt and adds no code.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> codes;
    unsigned answers;
  } cases[] = {
      {"tmux and screen", "\x1b[?1;2c", {}, 1},
      {"Linux console", "\x1b[?6c", {}, 1},
      {"xterm's long list", xterm, {}, 1},
      {"a BBS client's (CTerm)", "\x1b[=67;84;101;114;109;1;332c", {}, 1},
      {"CTerm's after an Esc", "\x1b\x1b[=67;84;101;114;109;1;332c", {27}, 1},
      {"two answers among keys", "a\x1b[?62;22cb\x1b[?62;22c", {'a', 'b'}, 2},
      {"after an Esc", "\x1b\x1b[?1;2c", {27}, 1},
      {"before an arrow", "\x1b[?1;2c\x1b[B", {0, 80}, 1},
      {"no private marker: not an answer", "\x1b[0c", {}, 0},
      {"another private reply: not an answer", "\x1b[?25h", {}, 0},
      {"cut off at the timeout", "\x1b[?1;2", {}, 0},
      // Dropped at 96 bytes; the rest of the digits, the c and the x are keys.
      {"overlong: dropped", "\x1b[?" + std::string(120, '1') + "cx",
       Codes(std::string(27, '1') + "cx"), 0},
  };
  for (const Case& c : cases) {
    for (bool bytewise : {false, true}) {
      KeyDecoder d{};
      std::vector<int> codes;
      if (bytewise)
        for (char b : c.bytes) FeedKeyBytes(d, std::string(1, b), 1000, codes);
      else
        FeedKeyBytes(d, c.bytes, 1000, codes);
      ExpireKeyBytes(d, 1000 + kSequenceRestMs, false, codes);
      EXPECT_EQ(codes, c.codes) << c.name << (bytewise ? ", byte by byte" : "");
      EXPECT_EQ(d.answers, c.answers) << c.name << (bytewise ? ", byte by byte" : "");
    }
  }
}

// What real terminals send (tests/fixtures/terminals, recorded by
// tools/terminal_capture/capture_terminals.sh under Xvfb): each key named there decodes to its
// code, and each terminal's answer to the device-attributes request is an answer, never keys.
TEST(KeyDecoder, RealTerminalsBytes) {
  // Recorded keys that are not in this map are skipped, so a fixture may hold more than is checked
  // here.
  const std::map<std::string, std::vector<int>> expected = {
      {"enter", {13}},        {"alt-enter", {13}},        {"ctrl-j", {13}},
      {"keypad-enter", {13}}, {"app-keypad-enter", {13}}, {"up", {0, 72}},
      {"alt-up", {0, 72}},    {"backspace", {8}},         {"escape", {27}},
  };
  int terminals = 0;
  for (const auto& file :
       std::filesystem::directory_iterator(QEL_SOURCE_DIR "/tests/fixtures/terminals")) {
    ++terminals;
    std::string name = file.path().stem().string();
    std::istringstream lines(ReadString(file.path().string()));
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string kind, key, hex;
      words >> kind >> key >> hex;
      std::string bytes;
      // Two hex digits make one byte; an odd digit at the end is ignored, and a pair that does not
      // start with a hex digit makes stoi throw.
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      if (kind == "answer" && key == "primary-attributes") {
        KeyDecoder d{};
        std::vector<int> codes;
        FeedKeyBytes(d, bytes, 1000, codes);
        // No expiry is run here, so the answer must be recognised as soon as its last byte is fed.
        EXPECT_TRUE(codes.empty()) << name;
        EXPECT_EQ(d.answers, 1u) << name;
      }
      if (kind != "key" || !expected.count(key)) continue;
      seen.insert(key);
      EXPECT_EQ(Decode(bytes), expected.at(key)) << name << " " << key << " " << hex;
    }
    // The map has nine keys, so a terminal may lack one of them; a set is used so that a key
    // recorded twice counts once.
    EXPECT_GE(seen.size(), 8u) << name;  // xterm keeps Alt+Enter for its full screen
  }
  // Without a minimum, an empty fixture directory would pass with nothing decoded.
  EXPECT_GE(terminals, 6);
}

}  // namespace
