// The twelve real screens: compiled from screens/*.scr and drawn through DrawScreen, every cell
// that other code draws over or relies on must show exactly what it expects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "lib/screen_compiler.h"
#include "lib/screen_layout.h"
#include "platform/headless_console.h"

namespace {

using H = HeadlessConsole;

const std::string kSources = QEL_SOURCE_DIR "/screens";

std::vector<ScreenRecord> RealScreens() {
  return CompileScreenSources(ScreenSourcePaths({kSources}));
}

TEST(Screens, EveryFixedCellIsDrawnInPlace) {
  std::vector<ScreenRecord> records = RealScreens();
  for (int id = 0; id < kScreenCount; ++id) {
    SCOPED_TRACE(ScreenName(id));
    HeadlessConsole console;
    CurrentAttr = 0x07;  // the clear's blanks must survive on rows 24 and 25
    EXPECT_EQ(records[id].chars[0], 0);
    EXPECT_EQ(records[id].attrs[0], 0);
    DrawScreen(records[id]);
    EXPECT_EQ(CursorRow(), 24);
    EXPECT_EQ(CurrentAttr & 0x70, 0) << "the drawing must stop on a black background";
    EXPECT_EQ(H::CharAt(1, 1), 0);
    EXPECT_EQ(H::AttrAt(1, 1), 0);
    for (int row = 24; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(H::CharAt(column, row), ' ') << column << "," << row;
        EXPECT_EQ(H::AttrAt(column, row), 0x07) << column << "," << row;
      }
    for (const FixedCells& rule : FixedCellsOf(id))
      for (int k = 0; k < rule.width; ++k) {
        int column = rule.column + k;
        uint8_t ch = H::CharAt(column, rule.row);
        if (rule.text.empty()) {
          EXPECT_TRUE(ch != ' ' && ch != 0) << "frame at " << column << "," << rule.row;
        } else {
          EXPECT_EQ(ch, static_cast<uint8_t>(rule.text[k])) << column << "," << rule.row;
        }
        if (rule.attr >= 0) {
          EXPECT_EQ(H::AttrAt(column, rule.row), rule.attr) << column << "," << rule.row;
        }
      }
  }
}

// A few cells spelled out by hand, so that a wrong rule table cannot pass unnoticed.
TEST(Screens, CellsTheOtherCodeDependsOnMost) {
  struct Cell {
    int id, column, row;
    uint8_t ch, attr;
  };
  const Cell cells[] = {
      {SCR_MENU, 27, 18, ' ', 0x0D},      {SCR_MENU, 28, 18, 'H', 0x0D},
      {SCR_MENU, 29, 18, 'o', 0x08},      {SCR_MENU, 28, 21, 'A', 0x05},
      {SCR_MENU, 50, 21, ' ', 0x08},      {SCR_PARTS, 33, 19, ' ', 0},
      {SCR_PARTS, 35, 20, 'D', 0x0D},     {SCR_PARTS, 43, 18, ' ', 0x08},
      {SCR_GENERAL1, 27, 17, '[', 0x05},  {SCR_GENERAL1, 75, 22, ']', 0x05},
      {SCR_GENERAL2, 28, 20, 0xFA, 0x05}, {SCR_MUSICIAN, 26, 19, '[', 0x05},
      {SCR_MUSICIAN, 74, 23, ']', 0x05},  {SCR_MUSICIAN, 7, 21, 'M', 0},
      {SCR_MUSICIAN, 26, 17, 0xFA, 0},    {SCR_ARTIST, 27, 23, '[', 0x05},
      {SCR_DISTRO1, 75, 21, ']', 0x05},   {SCR_DISTRO2, 8, 18, 'T', 0},
  };
  std::vector<ScreenRecord> records = RealScreens();
  for (const Cell& c : cells) {
    HeadlessConsole console;
    DrawScreen(records[c.id]);
    EXPECT_EQ(H::CharAt(c.column, c.row), c.ch)
        << ScreenName(c.id) << " " << c.column << "," << c.row;
    if (c.attr != 0) {
      EXPECT_EQ(H::AttrAt(c.column, c.row), c.attr) << ScreenName(c.id);
    }
  }
}

// The screen file the build compiles (and packs into qel.exe) must be what the sources give.
TEST(Screens, TheBuiltScreenFileHoldsTheTwelveRecords) {
  std::vector<ScreenRecord> records = RealScreens();
  std::string path = QEL_SCREEN_FILE;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  std::vector<unsigned char> bytes(48024 + 1);
  size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
  ASSERT_EQ(std::fclose(f), 0);
  ASSERT_EQ(n, 48024u);
  EXPECT_EQ(std::memcmp(bytes.data(), records.data(), n), 0);
}

struct Breakage {
  const char* file;
  int row, column;
  uint8_t ch;    // new glyph, or 0 to keep it
  uint8_t attr;  // new attribute, or 0 to keep it
};

TEST(CheckLayout, FindsEachBrokenRuleWithItsPlace) {
  for (const std::string& path : ScreenSourcePaths({kSources}))
    EXPECT_TRUE(CheckLayout(ReadScreenSource(path)).empty()) << path;
  const Breakage cases[] = {
      {"05_general1.scr", 17, 40, '.', 0},   // a box's filler
      {"08_musician.scr", 23, 74, 0, 0x0D},  // a box in the highlight colour
      {"06_general2.scr", 18, 12, 'E', 0},   // the label "Net (email) add:::"
      {"00_menu.scr", 21, 28, 0, 0x0D},      // item 4's initial is magenta, not light magenta
      {"07_parts.scr", 19, 33, 0xFB, 0x0D},  // the check-mark column must stay blank
      {"07_parts.scr", 21, 40, ' ', 0},      // a gap in the frame
      {"03_contact.scr", 11, 51, 'a', 0},    // "affil boards , or" keeps its blank
      {"09_artist.scr", 17, 28, '.', 0},     // the dot around the sub-heading is code 250
      {"00_menu.scr", 23, 53, 0xCD, 0},      // the menu frame's corner a column too far right
      {"00_menu.scr", 19, 24, ' ', 0},       // a gap in the menu frame's left side
      {"07_parts.scr", 21, 45, 0xCD, 0},     // the part frame's last corner gone
  };
  for (const Breakage& b : cases) {
    SCOPED_TRACE(b.file);
    ScreenSource source = ReadScreenSource(kSources + "/" + b.file);
    ScreenCell& cell = source.cells[b.row - 1][b.column - 1];
    if (b.ch) cell.ch = b.ch;
    if (b.attr) cell.attr = b.attr;
    std::vector<LayoutProblem> problems = CheckLayout(source);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].row, b.row);
    EXPECT_EQ(problems[0].column, b.column);
    std::string line = FormatProblem(source, problems[0]);
    EXPECT_NE(line.find(std::string(b.file) + ": " + ScreenName(source.id) + ", row " +
                        std::to_string(b.row) + ", column " + std::to_string(b.column) + ": "),
              std::string::npos)
        << line;
  }
}

}  // namespace
