// The codec's sample inputs, built from a small linear congruential generator so they never
// depend on the standard library's random engines.
#include "lib/codec_samples.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

const char* const WORDS[] = {"the",     "group", "scene", "demo",    "music", "member", "board",
                             "call",    "of",    "and",   "to",      "in",    "artist", "distro",
                             "contact", "a",     "with",  "for",     "is",    "on",     "system",
                             "modem",   "node",  "sysop", "release", "party", "greets", "tracker",
                             "pixel",   "code",  "issue", "new"};
constexpr size_t WORD_COUNT = sizeof WORDS / sizeof WORDS[0];

void AppendText(std::vector<uint8_t>& out, size_t size, uint32_t& state) {
  size_t line = 0;
  size_t end = out.size() + size;
  while (out.size() < end) {
    const char* word = WORDS[Next(state) % WORD_COUNT];
    for (const char* c = word; *c && out.size() < end; ++c) out.push_back(uint8_t(*c)), ++line;
    uint32_t pick = Next(state) % 16;
    const char* gap = pick == 0 ? ". " : pick == 1 ? ", " : " ";
    if (line > 64) gap = ".\r\n", line = 0;
    for (const char* c = gap; *c && out.size() < end; ++c) out.push_back(uint8_t(*c));
  }
}

constexpr int COLUMNS = 80;
constexpr int PICTURE_ROWS = 25;
constexpr int RECORD_CHARS = 2001;  // 25 rows of 80 cells, plus one spare byte
constexpr int SCREENS = 12;

// One screen record: a double-line frame, a title row and lines of text, then attributes.
void AppendScreen(std::vector<uint8_t>& out, uint32_t& state) {
  std::vector<uint8_t> chars(RECORD_CHARS, ' '), attrs(RECORD_CHARS, 0x07);
  for (int row = 0; row < PICTURE_ROWS - 2; ++row) {
    for (int col = 0; col < COLUMNS; ++col) {
      uint8_t& c = chars[size_t(row * COLUMNS + col)];
      bool top = row == 0, bottom = row == PICTURE_ROWS - 3;
      bool left = col == 0, right = col == COLUMNS - 1;
      if ((top || bottom) && (left || right))
        c = top ? (left ? 201 : 187) : (left ? 200 : 188);
      else if (top || bottom)
        c = 205;
      else if (left || right)
        c = 186;
      attrs[size_t(row * COLUMNS + col)] = uint8_t(top || bottom || left || right ? 0x1B : 0x0F);
    }
    if (row >= 2 && row < PICTURE_ROWS - 4 && Next(state) % 3 != 0) {
      std::vector<uint8_t> text;
      uint32_t text_state = state;
      AppendText(text, 20 + Next(state) % 50, text_state);
      int col = 3 + int(Next(state) % 4);
      uint8_t colour = uint8_t(1 + Next(state) % 15);
      for (uint8_t t : text) {
        if (t < ' ' || col >= COLUMNS - 2) break;
        chars[size_t(row * COLUMNS + col)] = t;
        attrs[size_t(row * COLUMNS + col++)] = colour;
      }
    }
  }
  out.insert(out.end(), chars.begin(), chars.end());
  out.insert(out.end(), attrs.begin(), attrs.end());
}

}  // namespace

std::vector<uint8_t> RandomSample(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  for (uint8_t& byte : out) byte = uint8_t(Next(seed));
  return out;
}

std::vector<uint8_t> TextSample(size_t size, uint32_t seed) {
  std::vector<uint8_t> out;
  AppendText(out, size, seed);
  return out;
}

std::vector<uint8_t> ScreenSample() {
  std::vector<uint8_t> out;
  uint32_t state = 4002;
  for (int screen = 0; screen < SCREENS; ++screen) AppendScreen(out, state);
  return out;
}

std::vector<uint8_t> MixedSample(size_t size) {
  std::vector<uint8_t> out;
  uint32_t state = 1;
  while (out.size() < size) {
    size_t block = 1024 + Next(state) % 65536;
    switch (Next(state) % 5) {
      case 0:
        AppendText(out, block, state);
        break;
      case 1: {
        std::vector<uint8_t> random = RandomSample(block, Next(state));
        out.insert(out.end(), random.begin(), random.end());
        break;
      }
      case 2:
        out.insert(out.end(), block, uint8_t(Next(state)));
        break;
      case 3:  // little-endian 16-bit counters, as in tables of binary files
        for (size_t i = 0; i < block / 2; ++i)
          out.push_back(uint8_t(i & 0xFF)), out.push_back(uint8_t(i >> 8));
        break;
      default:
        AppendScreen(out, state);
        break;
    }
  }
  out.resize(size);
  return out;
}
