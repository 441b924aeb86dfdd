// The exporter on the real screens: the text-mode image cell by cell, the ANSI art's trailer,
// and export -> import -> compile -> export giving the same screen.
#include "lib/ansi_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/ansi_import.h"
#include "lib/ansi_sauce.h"
#include "lib/screen_compiler.h"
#include "lib/screen_writer.h"

namespace {

std::vector<ScreenRecord> RealScreens() {
  return CompileScreenSources(ScreenSourcePaths({QEL_SOURCE_DIR "/screens"}));
}

TEST(AnsiExport, BinaryImageHoldsEveryCellAsDrawn) {
  struct Cell {
    int id, column, row;
    uint8_t ch, attr;
  };
  const Cell cells[] = {
      {SCR_GENERAL1, 1, 1, 0, 0},         {SCR_GENERAL1, 27, 17, '[', 0x05},
      {SCR_GENERAL1, 28, 17, 0xFA, 0x05}, {SCR_GENERAL1, 75, 22, ']', 0x05},
      {SCR_GENERAL1, 28, 24, ' ', 0},     {SCR_GENERAL1, 80, 25, ' ', 0},
      {SCR_MENU, 28, 18, 'H', 0x0D},      {SCR_MENU, 29, 18, 'o', 0x08},
      {SCR_PARTS, 35, 20, 'D', 0x0D},     {SCR_PARTS, 33, 19, ' ', 0},
  };
  std::vector<ScreenRecord> records = RealScreens();
  for (const Cell& c : cells) {
    std::string bin = BinaryImage(DrawnScreen(records[c.id]));
    ASSERT_EQ(bin.size(), 4000u);
    size_t at = ((c.row - 1) * 80 + (c.column - 1)) * 2;
    EXPECT_EQ(static_cast<uint8_t>(bin[at]), c.ch)
        << ScreenName(c.id) << " " << c.column << "," << c.row;
    EXPECT_EQ(static_cast<uint8_t>(bin[at + 1]), c.attr)
        << ScreenName(c.id) << " " << c.column << "," << c.row;
  }
}

// Two images show the same screen when every cell shows the same glyph in the same colour, or
// shows nothing in both.
void ExpectSameScreen(const ScreenImage& a, const ScreenImage& b) {
  for (int row = 1; row <= kImageRows; ++row)
    for (int column = 1; column <= kImageColumns; ++column) {
      const ScreenCell& x = a.cells[row - 1][column - 1];
      const ScreenCell& y = b.cells[row - 1][column - 1];
      bool nothing = CellShowsNothing(x.ch, x.attr);
      ASSERT_EQ(nothing, CellShowsNothing(y.ch, y.attr)) << column << "," << row;
      if (nothing) continue;
      ASSERT_EQ(x.ch, y.ch) << column << "," << row;
      ASSERT_EQ(x.attr, y.attr) << column << "," << row;
    }
}

TEST(AnsiExport, EveryScreenSurvivesTheRoundTrip) {
  std::vector<ScreenRecord> records = RealScreens();
  for (int id = 0; id < kScreenCount; ++id) {
    SCOPED_TRACE(ScreenName(id));
    ScreenImage drawn = DrawnScreen(records[id]);
    std::string art = AnsiImage(drawn, ScreenName(id), "a.ans");
    ScreenSource imported = ImportAnsi(art, "a.ans");
    imported.id = id;
    ScreenSource parsed = ParseScreenSource(FormatScreenSource(imported, ""), "a.scr");
    ScreenImage redrawn = DrawnScreen(CompileScreen(parsed));
    ExpectSameScreen(drawn, redrawn);
    EXPECT_EQ(AnsiImage(redrawn, ScreenName(id), "b.ans"), art);
  }
}

TEST(AnsiExport, ArtEndsInTheTrailerOfAnEightyColumnPicture) {
  std::string art = AnsiImage(DrawnScreen(RealScreens()[SCR_GENERAL1]), "SCR_GENERAL1", "a.ans");
  ASSERT_GT(art.size(), 129u);
  std::string record = art.substr(art.size() - 128);
  EXPECT_EQ(record.substr(0, 7), "SAUCE00");
  EXPECT_EQ(record.substr(7, 35), "SCR_GENERAL1" + std::string(23, ' '));
  EXPECT_EQ(static_cast<uint8_t>(art[art.size() - 129]), 0x1A);
  uint32_t size = 0;
  for (int k = 3; k >= 0; --k) size = size << 8 | static_cast<uint8_t>(record[90 + k]);
  EXPECT_EQ(size, art.size() - 129);
  EXPECT_EQ(record[94], 1);  // character data
  EXPECT_EQ(record[95], 1);  // ANSI
  EXPECT_EQ(static_cast<uint8_t>(record[96]) | static_cast<uint8_t>(record[97]) << 8, 80);
  EXPECT_EQ(static_cast<uint8_t>(record[98]), 22);  // the last row with a field box
  SauceInfo info;
  EXPECT_EQ(StripSauce(art, &info), art.substr(0, size));
  EXPECT_TRUE(info.present);
  EXPECT_EQ(info.width, 80);
}

// A full row has no line end: the cursor is put on the next row by its position, so readers
// that wrap at once and readers that wait behind the 80th cell agree, and the blank row below
// takes no colour from the full row's last cell.
TEST(AnsiExport, FullRowsWrapByThemselves) {
  ScreenImage image;
  for (auto& row : image.cells)
    for (ScreenCell& c : row) c = {' ', 0};
  for (int column = 2; column <= 80; ++column) image.cells[0][column - 1] = {'x', 0x17};
  image.cells[2][0] = {'y', 0x1E};
  image.cells[2][1] = {0, 0x0E};  // shows nothing: a blank in whatever colour is on
  image.cells[2][2] = {'z', 0x0E};
  std::string art = AnsiImage(image, "t", "a.ans");
  EXPECT_EQ(art.substr(0, art.size() - 129), "\x1b[0m \x1b[0;44m" + std::string(79, 'x') +
                                                 "\x1b[2;1H\r\n" +
                                                 "\x1b[0;1;33;44my\x1b[0;1;33m z\r\n\x1b[0m");
  ScreenSource back = ImportAnsi(art, "a.ans");
  EXPECT_EQ(back.rows, 3);
  EXPECT_EQ(back.cells[0][79].attr, 0x17);
  EXPECT_EQ(back.cells[1][0].attr, 0);
  EXPECT_EQ(back.cells[2][2].ch, 'z');
}

// Glyph 9 is written as byte 9, which the importer reads back as the glyph, and said, since most
// viewers take it as a tab; a screen of bright backgrounds carries the iCE flag, its bright
// backgrounds written as blink, and imports back as one.
TEST(AnsiExport, TabGlyphsAreSaidAndBrightBackgroundsFlagged) {
  ScreenImage image;
  for (auto& row : image.cells)
    for (ScreenCell& c : row) c = {' ', 0};
  image.cells[0][3] = {kTabGlyph, 0x0E};
  image.cells[1][0] = {kTabGlyph, 0x9E};
  image.cells[1][1] = {' ', 0x80};  // a blank on dark grey shows
  image.bright_backgrounds = true;
  std::vector<std::string> notes;
  std::string art = AnsiImage(image, "t", "a.ans", &notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].find("a.ans: glyph 9 (\u25cb) at row 1 column 4, row 2 column 1 is written as "
                          "byte 9, which most viewers take as a tab"),
            0u)
      << notes[0];
  SauceInfo sauce;
  PictureSize(art, &sauce);
  EXPECT_EQ(sauce.flags & kSauceBrightBackgrounds, kSauceBrightBackgrounds);
  ScreenSource back = ImportAnsi(art, "a.ans");
  EXPECT_TRUE(back.bright_backgrounds);
  EXPECT_EQ(back.cells[0][3].ch, kTabGlyph);
  EXPECT_EQ(back.cells[1][0].attr, 0x9E);
  EXPECT_EQ(back.cells[1][1].attr, 0x80);
  image.bright_backgrounds = false;
  PictureSize(AnsiImage(image, "t", "a.ans"), &sauce);
  EXPECT_EQ(sauce.flags & kSauceBrightBackgrounds, 0);
}

TEST(AnsiExport, GlyphsThatReadAsControlsAreRefused) {
  for (uint8_t ch : {7, 8, 10, 13, 26, 27}) {
    ScreenImage image = DrawnScreen(RealScreens()[SCR_TITLE]);
    image.cells[2][4] = {ch, 0x0E};
    try {
      AnsiImage(image, "SCR_TITLE", "a.ans");
      ADD_FAILURE() << "exported glyph " << int{ch};
    } catch (const AnsiError& e) {
      EXPECT_NE(std::string(e.what()).find("a.ans: row 3, column 5: glyph " + std::to_string(ch)),
                std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
