// The words of a screen: art and invisible text gone, gaps as commas, rows without words left
// out and blank rows as paragraph breaks.
#include "lines/screen_words.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/headless_lines.h"
#include "vga/vga.h"

namespace {

// Puts CP437 `text` at (column, row) in `attr`.
void Put(int column, int row, const std::string& text, uint8_t attr = 0x07) {
  // Columns and rows count from 1 but the cells from 0. Nothing wraps, so the text has to fit in
  // its row.
  for (size_t i = 0; i < text.size(); ++i)
    Video().cells[row - 1][column - 1 + i] = TextCell{static_cast<uint8_t>(text[i]), attr};
}

TEST(ScreenWords, ArtGoesAndWordsStay) {
  HeadlessLines io;  // a blank adapter
  struct Case {
    const char* what;
    std::string cells;  // from column 1 of row 5
    std::string words;
  };
  // In the list case the dots after "Vexon " turn into a colon, and the wide gap before the next
  // square into a semicolon instead of a comma. Dots stay as they are when no word follows them,
  // none comes before, or no blank parts them from the word before.
  const Case cases[] = {
      {"shades, blocks and box lines", "\xB0\xB1\xB2\xDB \xBA  main menu \xBA\xDC\xDF\xDD\xDE",
       "main menu"},
      {"the small square and the filler dots", "\xFE Vexon \xFA\xFA\xFA", "Vexon"},
      {"a wide gap as a comma", "name      phone  hours", "name, phone, hours"},
      {"after a stop one blank", "wanderer.  this is", "wanderer. this is"},
      {"other glyphs as Unicode", "\x18\x19 move  \x82t\x82", "\u2191\u2193 move, \u00e9t\u00e9"},
      {"only art", "\xDB\xDB\xDB\xB0", ""},
      {"a list's items, each after a small square, with dot leaders",
       "\xFE Vexon ........code, organizing    \xFE Morkh ..ansi",
       "Vexon: code, organizing; Morkh: ansi"},
      {"dots that lead to no word, or come first, or alone",
       "...reg part...  press any key...  a . b", "...reg part... press any key... a . b"},
      {"a leader leads only after a blank", "x........y", "x........y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The screen lasts through the whole loop, so row 5 is blanked first; otherwise a short case
    // would be read with the tail of a longer one before it.
    for (auto& cell : Video().cells[4]) cell = TextCell{' ', 0x07};
    Put(1, 5, c.cells);
    EXPECT_EQ(RowWords(5, 1, 80), c.words);
  }
}

TEST(ScreenWords, InvisibleTextAndColumnLimits) {
  HeadlessLines io;
  // Text counts as invisible when its foreground equals its background; 0x1E on the same blue is
  // read.
  Put(1, 3, "hidden", 0x11);  // blue on blue
  Put(10, 3, "shown", 0x1E);
  Put(30, 3, "outside", 0x07);
  EXPECT_EQ(RowWords(3, 1, 29), "shown");
  EXPECT_EQ(RowWords(3, 1, 80), "shown, outside");
  // The limits cut by cell and not by word: "shown" fills columns 10-14, so starting at 12 leaves
  // "own".
  EXPECT_EQ(RowWords(3, 12, 80), "own, outside");
}

TEST(ScreenWords, RowsWithoutWordsPartParagraphs) {
  HeadlessLines io;
  Put(3, 1, "\xDB\xDB\xDB");  // art alone
  Put(3, 2, "title");
  Put(3, 4, "first");
  Put(3, 5, "second");
  Put(3, 6, "\xC4\xC4\xC4");
  Put(3, 9, "last");
  // Rows 6 to 8, a line and two blank rows, give a single break between "second" and "last". The
  // art in row 1 and the empty rows after 9 give none, since breaks stand only between rows with
  // words.
  EXPECT_EQ(ScreenWords(1, 23),
            (std::vector<std::string>{"title", "", "first", "second", "", "last"}));
  // Both row limits are included, and the wordless rows 3 and 6 just outside them add no breaks.
  EXPECT_EQ(ScreenWords(4, 5), (std::vector<std::string>{"first", "second"}));
}

}  // namespace
