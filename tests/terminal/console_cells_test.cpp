#include "terminal/console_cells.h"

#include <gtest/gtest.h>

#include <cstring>

#include "vga/vga.h"

namespace {

VgaAdapter vga;  // the adapter the frames are rendered from

class ConsoleCells : public ::testing::Test {
 protected:
  void SetUp() override { vga.Reset(); }
  static void Put(int column, int row, uint8_t ch, uint8_t attr) {
    vga.Text().cells[row - 1][column - 1] = TextCell{ch, attr};
  }
};

// Under the default palette every text colour is its own console colour, in the same bit order
// (blue 1, green 2, red 4, bright 8); glyphs are the CP437 ones; blink has no console form.
TEST_F(ConsoleCells, DefaultPaletteGivesEachTextColourItself) {
  for (int colour = 0; colour < 16; ++colour)
    Put(colour + 1, 1, 0xDB, static_cast<uint8_t>(colour | 0x10));
  Put(1, 2, 0xB0, 0x4E);
  Put(2, 2, 'A', 0x8F);
  CellFrame frame;
  RenderCells(vga.Text(), vga.DacTable(), frame);
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(frame[0][colour].glyph, u'\u2588');
    EXPECT_EQ(frame[0][colour].attributes, colour | 0x10) << colour;
  }
  EXPECT_EQ(frame[1][0].glyph, u'\u2591');
  EXPECT_EQ(frame[1][0].attributes, 0x4E);
  EXPECT_EQ(frame[1][1].attributes, 0x0F);
}

// With the adapter's blink off, bit 7 is the background's intensity, which the console has:
// light blue and dark grey behind a glyph and a blank.
TEST_F(ConsoleCells, BrightBackgroundsWhileTheBlinkIsOff) {
  Put(1, 1, 'A', 0x9E);
  Put(2, 1, ' ', 0x80);
  vga.PortIn(kPortInputStatus);
  vga.PortOut(kPortAttributeController, 0x20 | kAttributeModeControl);
  vga.PortOut(kPortAttributeController, kTextModeControl & ~kModeControlBlink);
  CellFrame frame;
  RenderCells(vga.Text(), vga.DacTable(), frame);
  EXPECT_EQ(frame[0][0].attributes, 0x9E);
  EXPECT_EQ(frame[0][1].attributes, 0x87);
}

// A blank shows no foreground: whatever its attribute says, it is written with 7, so a blank that
// changes only its foreground is no change at all.
TEST_F(ConsoleCells, BlanksKeepOneForeground) {
  Put(5, 3, ' ', 0x1C);
  Put(6, 3, 0, 0x1A);
  CellFrame frame;
  RenderCells(vga.Text(), vga.DacTable(), frame);
  EXPECT_EQ(frame[2][4].attributes, 0x17);
  EXPECT_EQ(frame[2][5].attributes, 0x17);
  EXPECT_EQ(frame[2][5].glyph, u' ');
}

// A palette faded to black leaves every cell black on black; half way, colours fall to darker
// text colours.
TEST_F(ConsoleCells, AFadedPaletteDarkensTheCells) {
  Put(1, 1, 'X', 0x0F);
  uint8_t dac[3 * 256];
  std::memcpy(dac, vga.DacTable(), sizeof dac);
  CellFrame full, black, half;
  RenderCells(vga.Text(), dac, full);
  std::memset(dac, 0, sizeof dac);
  RenderCells(vga.Text(), dac, black);
  for (int i = 0; i < 3 * 256; ++i) dac[i] = static_cast<uint8_t>(vga.DacTable()[i] / 2);
  RenderCells(vga.Text(), dac, half);
  EXPECT_EQ(full[0][0].attributes, 0x0F);
  EXPECT_EQ(black[0][0].attributes, 0x00);
  EXPECT_NE(half[0][0].attributes, 0x0F);
  EXPECT_NE(half[0][0].attributes, 0x00);
}

TEST_F(ConsoleCells, ChangedRowsSpanTheFirstToTheLastDifference) {
  CellFrame a, b;
  RenderCells(vga.Text(), vga.DacTable(), a);
  std::memcpy(&b, &a, sizeof a);
  int first = -1, last = -1;
  EXPECT_FALSE(ChangedRows(a, b, first, last));
  b[3][79].glyph = u'x';
  b[20][0].attributes = 0x1F;
  EXPECT_TRUE(ChangedRows(a, b, first, last));
  EXPECT_EQ(first, 4);
  EXPECT_EQ(last, 21);
}

}  // namespace
