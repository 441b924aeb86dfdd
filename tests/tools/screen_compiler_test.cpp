// The screen compiler: how a source's picture becomes a record's character stream, and what
// the parser refuses.
#include "lib/screen_compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/bright_backgrounds.h"
#include "console/console.h"
#include "platform/headless_console.h"

namespace {

// A source for the title screen with a two-letter legend (m: magenta, p: blank on magenta).
std::string Source(const std::vector<std::string>& picture,
                   const std::vector<std::string>& colours) {
  std::string s = "screen SCR_TITLE\nlegend m 05\nlegend p 50 magenta background\npicture\n";
  for (const std::string& row : picture) s += "|" + row + "|\n";
  s += "colours\n";
  for (const std::string& row : colours) s += "|" + row + "|\n";
  return s;
}

struct StreamCase {
  const char* what;
  std::vector<std::string> picture, colours;
  std::vector<int> chars, attrs;  // the start of the stream
};

TEST(CompileScreen, LaysEachRowOutUpToItsLastVisibleCell) {
  const std::string full(80, 'x'), full_colour(80, 'm');
  std::vector<int> full_chars(80, 'x'), full_attrs(80, 0x05);
  const StreamCase cases[] = {
      {"trailing blanks on black are dropped, a blank on magenta is kept",
       {"", " ab    "},
       {"", " mm p  "},
       {0, 13, 10, ' ', 'a', 'b', ' ', ' ', 13, 10, 13, 10},
       {0, 0, 0, 0, 5, 5, 0, 0x50, 0, 0, 0, 0}},
      {"a row drawn to column 80 needs no line end",
       {"", full, "y"},
       {"", full_colour, "m"},
       {},
       {}},
      {"an empty first row is the leading character alone",
       {},
       {},
       {0, 13, 10, 13, 10},
       {0, 0, 0, 0, 0}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> picture = c.picture, colours = c.colours;
    std::vector<int> chars = c.chars, attrs = c.attrs;
    if (picture.empty()) picture = colours = {""};
    if (chars.empty()) {  // the full-row case, spelled out here
      chars = {0, 13, 10};
      chars.insert(chars.end(), full_chars.begin(), full_chars.end());
      chars.insert(chars.end(), {'y', 13, 10, 13, 10});
      attrs = {0, 0, 0};
      attrs.insert(attrs.end(), full_attrs.begin(), full_attrs.end());
      attrs.insert(attrs.end(), {5, 0, 0, 0, 0});
    }
    ScreenRecord r = CompileScreen(ParseScreenSource(Source(picture, colours), "t.scr"));
    for (size_t k = 0; k < chars.size(); ++k) {
      EXPECT_EQ(r.chars[k], chars[k]) << "character " << k;
      EXPECT_EQ(r.attrs[k], attrs[k]) << "attribute " << k;
    }
  }
}

TEST(CompileScreen, TheStreamReachesRow24AndStopsOnABlackBackground) {
  HeadlessConsole console;
  std::vector<std::string> picture(23, std::string(80, 'x')), colours(23, std::string(80, 'p'));
  picture[0][0] = ' ';
  colours[0][0] = ' ';
  picture[22] = "last";
  colours[22] = "mmmm";
  ScreenRecord r = CompileScreen(ParseScreenSource(Source(picture, colours), "t.scr"));
  CurrentAttr = 0x07;
  DrawScreen(r);
  EXPECT_EQ(CursorRow(), 24);
  EXPECT_EQ(CurrentAttr & 0x70, 0);
  EXPECT_EQ(HeadlessConsole::CharAt(80, 22), 'x');
  EXPECT_EQ(HeadlessConsole::AttrAt(80, 22), 0x50);
  EXPECT_EQ(HeadlessConsole::RowText(23).substr(0, 4), "last");
  EXPECT_EQ(HeadlessConsole::AttrAt(1, 24), 0x07);
}

// A source of bright backgrounds: a blank on dark grey (80) shows and is laid out, and the record
// ends in the mark that turns the adapter's blink off; the same picture without the line has no
// mark, and its blank on black-and-blink is dropped as one that shows nothing.
TEST(CompileScreen, APictureOfBrightBackgroundsIsMarked) {
  const std::string picture =
      "legend k 80 black on dark grey\nlegend y 9E yellow on light blue\npicture\n| A |\n"
      "colours\n| yk|\n";
  HeadlessConsole console;
  ScreenRecord bright =
      CompileScreen(ParseScreenSource("screen SCR_TITLE\nbackgrounds bright\n" + picture, "t"));
  EXPECT_TRUE(HasBrightBackgrounds(bright));
  EXPECT_EQ(std::vector<int>(bright.chars, bright.chars + 5),
            (std::vector<int>{0, 'A', ' ', 13, 10}));
  CurrentAttr = 0;
  DrawScreen(bright);
  EXPECT_TRUE(Video().bright_backgrounds);
  EXPECT_EQ(HeadlessConsole::AttrAt(3, 1), 0x80);
  ScreenRecord plain = CompileScreen(ParseScreenSource("screen SCR_TITLE\n" + picture, "t"));
  EXPECT_FALSE(HasBrightBackgrounds(plain));
  EXPECT_EQ(std::vector<int>(plain.chars, plain.chars + 4), (std::vector<int>{0, 'A', 13, 10}));
}

struct RefusalCase {
  const char* what;
  std::string text;
  std::string message;  // what() must contain it
};

TEST(ParseScreenSource, RefusesWhatItCannotCompileAndSaysWhere) {
  const std::string h = "screen SCR_TITLE\nlegend m 05\npicture\n";
  const RefusalCase cases[] = {
      {"a second bright backgrounds line",
       "screen SCR_TITLE\nbackgrounds bright\nbackgrounds bright\n",
       "t.scr: line 3: a second 'backgrounds bright' line"},
      {"a glyph code page 437 lacks", h + "||\n|ab€|\ncolours\n||\n|mmm|\n",
       "t.scr: row 2, column 3: U+20AC has no glyph in code page 437"},
      {"a glyph the writer would take as a control code", h + "||\n|a◘|\ncolours\n||\n|mm|\n",
       "t.scr: row 2, column 2: the glyph of code 8"},
      {"a colour letter the legend lacks", h + "||\n|abc|\ncolours\n||\n|mmx|\n",
       "t.scr: row 2, column 3: colour letter 'x' is not in the legend"},
      {"a row of 81 cells", h + "|" + std::string(81, ' ') + "|\ncolours\n||\n",
       "t.scr: row 1, column 81: the row is wider than 80 cells"},
      {"a 24th row",
       h +
           [] {
             std::string s;
             for (int i = 0; i < 24; ++i) s += "||\n";
             return s;
           }(),
       "t.scr: row 24, column 1: a picture has at most 23 rows"},
      {"a glyph without a colour", h + "||\n|ab|\ncolours\n||\n|m |\n",
       "t.scr: row 2, column 2: the glyph 'b' has no colour"},
      {"something in the leading cell", h + "|a|\ncolours\n|m|\n", "t.scr: row 1, column 1:"},
      {"a row without its closing bar", h + "|ab\ncolours\n|mm|\n",
       "t.scr: row 1, column 1: a row must start and end with '|'"},
      {"fewer colour rows than picture rows", h + "||\n||\ncolours\n||\n",
       "t.scr: line 6: the colour layer has 1 rows, the picture 2"},
      {"an unknown screen", "screen SCR_NONE\npicture\n||\ncolours\n||\n",
       "t.scr: line 1: unknown screen 'SCR_NONE'"},
      {"a letter defined twice", "screen SCR_MENU\nlegend m 05\nlegend m 0D\npicture\n",
       "t.scr: line 3: colour letter 'm' is defined twice"},
      {"an attribute that is not hex", "screen SCR_MENU\nlegend m 5z\npicture\n",
       "t.scr: line 2: an attribute is two hexadecimal digits"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ParseScreenSource(c.text, "t.scr");
      ADD_FAILURE() << "accepted";
    } catch (const ScreenSourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
