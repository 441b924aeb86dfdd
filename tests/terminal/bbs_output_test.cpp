#include "terminal/bbs_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/frame_renderer.h"
#include "terminal/key_decoder.h"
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

// A change of screens reaches a BBS client only by the moves and erases of its ANSI: no LF (the
// board in between sends CR LF for it, and the cells land at the row's start), no CHA, VPA or
// ECH (its ANSI may lack them, and the old cells stay). Cells changed here and there over rows
// one, two and several apart, blanks among them, in a client that erases in the background.
TEST(BbsOutput, AChangeOfScreensUsesOnlyTheClientsMovesAndErases) {
  uint8_t dac[3 * 256] = {};
  for (int i = 0; i < 3 * 256; ++i) dac[i] = static_cast<uint8_t>(i % 64);
  TextScreen before{}, after{};
  for (int row = 0; row < kScreenRows; ++row)
    for (int column = 0; column < kScreenColumns; ++column) {
      before.cells[row][column] = {static_cast<uint8_t>('a' + (row + column) % 26), 0x1F};
      after.cells[row][column] = before.cells[row][column];
      if ((row * 7 + column * 3) % 11 < 3) after.cells[row][column] = {' ', 0x1F};
      if (row % 4 == 1 && column > 30) after.cells[row][column] = {' ', 0x1F};
      if ((row * 5 + column) % 13 == 0) after.cells[row][column] = {'#', 0x4E};
    }
  before.cursor_column = before.cursor_row = after.cursor_column = after.cursor_row = 1;
  for (bool erase : {false, true}) {
    FrameRenderer r;
    StartRenderer(r, ColorMode::kAnsi16, erase, true);
    std::string first, change;
    ASSERT_TRUE(RenderFrame(r, before, dac, false, first));
    ASSERT_TRUE(RenderFrame(r, after, dac, true, change));
    EXPECT_EQ(change.find('\n'), std::string::npos) << erase;
    for (size_t i = 0; i + 1 < change.size(); ++i) {
      if (change[i] != '\x1b' || change[i + 1] != '[') continue;
      size_t end = change.find_first_not_of("0123456789;?", i + 2);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(std::string("GdX").find(change[end]), std::string::npos)
          << "CSI " << change.substr(i + 2, end - i - 1) << " with erase " << erase;
    }
  }
}

}  // namespace

namespace {

// On a client that redefines its palette, the first frame sets the 16 entries from the DAC, and
// a fade step that changes one DAC colour sends that one entry and not a single cell.
TEST(BbsOutput, AFadeOnAPaletteClientIsPaletteEntriesOnly) {
  TextScreen screen{};
  for (auto& row : screen.cells)
    for (TextCell& cell : row) cell = TextCell{0xDB, 0x1C};  // bright red blocks on blue
  screen.cursor_column = screen.cursor_row = 1;
  uint8_t dac[3 * 256] = {};
  dac[3 * TextColorDacEntry(12)] = 63;     // bright red: (255, 0, 0)
  dac[3 * TextColorDacEntry(1) + 2] = 42;  // blue: (0, 0, 170)
  FrameRenderer r;
  StartRenderer(r, ColorMode::kAnsi16, false, true, true);
  std::string first;
  ASSERT_TRUE(RenderFrame(r, screen, dac, false, first));
  EXPECT_NE(first.find("\x1b]4;0;rgb:00/00/00;"), std::string::npos);
  EXPECT_NE(first.find(";4;rgb:00/00/aa;"), std::string::npos);  // VGA 1 is ANSI 4
  EXPECT_NE(first.find(";9;rgb:ff/00/00;"), std::string::npos);  // VGA 12 is ANSI 9
  EXPECT_NE(first.find("\x1b[0;1;31;44m"), std::string::npos);   // the attribute's own colours
  dac[3 * TextColorDacEntry(12)] = 32;                           // a step of the fade
  std::string step;
  ASSERT_TRUE(RenderFrame(r, screen, dac, false, step));
  EXPECT_EQ(step, "\x1b]4;9;rgb:82/00/00\x1b\\");
  std::string unchanged;
  ASSERT_TRUE(RenderFrame(r, screen, dac, false, unchanged));
  EXPECT_EQ(unchanged, "");
  EXPECT_STREQ(RendererLeave(r), "\x1b[?7h\x1b[?33l\x1b]104\x1b\\");
  EXPECT_TRUE(RedefinesPalette("SyncTERM"));
  EXPECT_FALSE(RedefinesPalette("ansi-bbs"));
}

}  // namespace

namespace {

// A BBS client that named no CTerm type but answers as CTerm gets the palette entries from then
// on: the decoder notes the answer, and the renderer repaints with the palette set.
TEST(BbsOutput, ACtermAnswerTurnsThePaletteEntriesOn) {
  struct Case {
    const char* answer;
    bool cterm;
  };
  const Case cases[] = {{"\x1b[=67;84;101;114;109;1;332c", true},
                        {"\x1b[?1;2c", false},
                        {"\x1b[=73;99;121;84;101;114;109;1c", false}};  // another client's
  for (const Case& c : cases) {
    KeyDecoder d{};
    std::vector<int> keys;
    FeedKeyBytes(d, c.answer, 0, keys);
    EXPECT_EQ(d.answers, 1u) << c.answer + 1;
    EXPECT_EQ(d.cterm, c.cterm) << c.answer + 1;
    EXPECT_TRUE(keys.empty());
  }
  TextScreen screen{};
  screen.cursor_column = screen.cursor_row = 1;
  uint8_t dac[3 * 256] = {};
  for (bool bbs : {true, false}) {
    FrameRenderer r;
    StartRenderer(r, ColorMode::kAnsi16, false, bbs);
    std::string first, after;
    RenderFrame(r, screen, dac, false, first);
    EXPECT_EQ(first.find("\x1b]4;"), std::string::npos);
    UsePaletteEntries(r);
    RenderFrame(r, screen, dac, false, after);
    EXPECT_EQ(after.find("\x1b]4;0;rgb:00/00/00") != std::string::npos, bbs) << after;
    EXPECT_EQ(after.find("\x1b[2J") != std::string::npos, bbs) << "a full repaint";
  }
}

}  // namespace
