#include "terminal/terminal_colors.h"

#include <gtest/gtest.h>

#include "vga/vga.h"

namespace {

TEST(TerminalColors, BackgroundEraseFromEnvironment) {
  struct Case {
    const char* term;
    const char* tmux;  // tmux's socket and session
    const char* sty;   // GNU screen's session name
    bool erases;
  } cases[] = {
      {"xterm-256color", nullptr, nullptr, true},
      {"xterm", nullptr, nullptr, true},
      {"tmux-256color", "/tmp/tmux-0/default,1,0", nullptr, true},
      {"screen-256color", "/tmp/tmux-0/default,1,0", nullptr, true},  // tmux's older default
      {"linux", nullptr, nullptr, true},
      {"screen-256color", nullptr, nullptr, false},  // GNU screen or tmux: not known
      {"screen.xterm-256color", nullptr, "3149.pts-2.host", false},
      {"xterm-256color", nullptr, "3149.pts-2.host", false},  // inside GNU screen after all
      {"rxvt-unicode-256color", nullptr, nullptr, false},
      {"vt100", nullptr, nullptr, false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ErasesInBackground(c.term, c.tmux, c.sty), c.erases)
        << (c.term ? c.term : "-") << " " << (c.tmux ? "tmux" : "-") << " "
        << (c.sty ? "screen" : "-");
}

TEST(TerminalColors, DacComponentsScaleToEightBits) {
  const uint8_t entries[][3] = {{0, 21, 42}, {63, 1, 62}};
  Rgb a = DacToRgb(entries[0]), b = DacToRgb(entries[1]);
  EXPECT_EQ((std::vector<int>{a.r, a.g, a.b, b.r, b.g, b.b}),
            (std::vector<int>{0, 85, 170, 255, 4, 251}));
}

// Every text colour of the adapter's default palette maps to its own colour in 16-colour mode,
// whatever DAC entry the attribute controller takes it from.
TEST(TerminalColors, DefaultPaletteMapsExactlyToSixteenColours) {
  const VgaAdapter vga;
  for (uint8_t color = 0; color < 16; ++color)
    EXPECT_EQ(NearestVga16(DacToRgb(vga.DacTable() + 3 * TextColorDacEntry(color))), color)
        << int{color};
}

TEST(TerminalColors, NearestColours) {
  struct Case {
    Rgb c;
    uint8_t vga16, xterm256;
  } cases[] = {
      {{0, 0, 0}, 0, 16},        {{255, 255, 255}, 15, 231}, {{170, 0, 0}, 4, 124},  // cube 175,0,0
      {{170, 85, 0}, 6, 130},     // brown: cube 175,95,0
      {{85, 85, 85}, 8, 240},     // grey ramp 88
      {{120, 120, 120}, 8, 243},  // grey ramp 118
      {{12, 12, 12}, 0, 232},     // faded nearly to black: darkest grey 8
      {{200, 200, 200}, 7, 251},  // grey ramp 198
      {{40, 40, 140}, 1, 18},     // cube 0,0,135 beats grey 78
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NearestVga16(c.c), c.vga16) << int{c.c.r} << "," << int{c.c.g} << "," << int{c.c.b};
    EXPECT_EQ(Nearest256(c.c), c.xterm256) << int{c.c.r} << "," << int{c.c.g} << "," << int{c.c.b};
  }
}

TEST(TerminalColors, SgrParameters) {
  struct Case {
    ColorMode mode;
    Rgb c;
    bool background;
    const char* params;
  } cases[] = {
      {ColorMode::kTrueColor, {1, 2, 3}, false, "38;2;1;2;3"},
      {ColorMode::kTrueColor, {255, 85, 0}, true, "48;2;255;85;0"},
      {ColorMode::kPalette256, {255, 255, 255}, false, "38;5;231"},
      {ColorMode::kPalette256, {0, 0, 0}, true, "48;5;16"},
      {ColorMode::kAnsi16, {0, 0, 170}, false, "34"},     // VGA blue is ANSI 4
      {ColorMode::kAnsi16, {170, 85, 0}, true, "43"},     // brown is ANSI yellow
      {ColorMode::kAnsi16, {255, 85, 85}, false, "91"},   // light red
      {ColorMode::kAnsi16, {85, 255, 255}, true, "106"},  // light cyan
      {ColorMode::kAnsi16, {0, 0, 0}, true, "40"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendColorParams(out, c.mode, ResolveColor(c.mode, c.c), c.background);
    EXPECT_EQ(out, c.params);
  }
}

}  // namespace
