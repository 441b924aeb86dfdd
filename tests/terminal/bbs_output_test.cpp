#include "terminal/bbs_output.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/frame_renderer.h"
#include "vga/vga.h"

namespace {

TEST(BbsOutput, BbsTerminalsAreKnownByTheirTypeOrTheSetting) {
  struct Case {
    const char* term;
    const char* charset;
    bool bbs;
  };
  const Case cases[] = {
      {"ANSI", nullptr, true},   {"ansi-bbs", nullptr, true}, {"SyncTERM", nullptr, true},
      {"PCANSI", nullptr, true}, {"xterm", nullptr, false},   {nullptr, nullptr, false},
      {"xterm", "cp437", true},  {"ansi", "utf-8", false},    {"ansix", nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsBbsTerminal(c.term, c.charset), c.bbs)
        << (c.term ? c.term : "(none)") << " " << (c.charset ? c.charset : "");
}

// A screen of every code page 437 character under a white-on-blue attribute, painted for a BBS
// client: no UTF-8 sequence, and each cell's own byte except the controls, which get stand-ins.
TEST(BbsOutput, EveryCellGoesAsItsCodePage437ByteAndNoControlReachesTheClient) {
  TextScreen screen{};
  for (int i = 0; i < 256; ++i) {
    TextCell& cell = screen.cells[i / kScreenColumns][i % kScreenColumns];
    cell.ch = static_cast<uint8_t>(i);
    cell.attr = 0x1F;
  }
  screen.cursor_column = screen.cursor_row = 1;
  uint8_t dac[3 * 256] = {};
  for (int c = 0; c < 16; ++c) {  // the default text colours
    static const uint8_t rgb[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    for (int k = 0; k < 3; ++k) dac[3 * TextColorDacEntry(static_cast<uint8_t>(c)) + k] = rgb[c][k];
  }
  FrameRenderer r;
  StartRenderer(r, ColorMode::kTrueColor, false, true);
  std::string out;
  ASSERT_TRUE(RenderFrame(r, screen, dac, false, out));
  EXPECT_LT(out.find("\x1b[?7l"), out.find("\x1b[2J"));  // no wrap, before anything is painted
  EXPECT_EQ(out.find(";2;"), std::string::npos);         // the 16 colours, whatever the mode
  EXPECT_NE(out.find("\x1b[0;1;37;44m"), std::string::npos) << "bright white on blue";
  // The glyphs, escape sequences taken out: 0x00-0xFF in order, the controls stood in for.
  std::string glyphs;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      while (i < out.size() &&
             !((out[i] >= 'A' && out[i] <= 'Z') || (out[i] >= 'a' && out[i] <= 'z')))
        ++i;
      continue;
    }
    glyphs += out[i];
  }
  std::string expected;
  for (int i = 0; i < 256; ++i) AppendBbsGlyph(expected, static_cast<uint8_t>(i));
  expected += std::string(kScreenColumns * kScreenRows - 256, '\0');
  std::string blanks_as_sent;
  for (char c : expected) blanks_as_sent += c == '\0' ? ' ' : c;
  EXPECT_EQ(glyphs, blanks_as_sent);
  for (unsigned char c : glyphs) {
    bool control = c < 0x20 && c != 0x01 && c != 0x02 && !(c >= 0x03 && c <= 0x06) &&
                   !(c >= 0x0E && c <= 0x1A) && !(c >= 0x1C && c <= 0x1F);
    EXPECT_FALSE(control || c == 0x7F) << "control byte " << int(c);
  }
  for (int i = 0x20; i < 0x7F; ++i) EXPECT_EQ(static_cast<unsigned char>(glyphs[i]), i);
  for (int i = 0x80; i < 0x100; ++i) EXPECT_EQ(static_cast<unsigned char>(glyphs[i]), i);
  EXPECT_STREQ(RendererLeave(r), "\x1b[?7h\x1b[?33l");
}

}  // namespace
