// The importer of ANSI art: what each supported code does to the cells, the trailer cut off,
// and every refusal naming its byte and cell.
#include "lib/ansi_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"
#include "lib/ansi_sauce.h"
#include "lib/screen_writer.h"

namespace {

using namespace std::string_literals;  // "..."s keeps a byte 0 inside the literal

struct Cell {
  int row, column;
  uint8_t ch, attr;
};

struct ImportCase {
  const char* what;
  std::string bytes;
  int rows;  // picture rows the import reaches
  std::vector<Cell> cells;
};

// A record in front of which the picture's bytes stand, with `comments` comment lines, the
// height, the flags, the file size and the font.
std::string Sauce(int width, int comments = 0, int height = 1, int flags = 0, int size = 0,
                  const std::string& font = "IBM VGA") {
  std::string record = SauceRecord("t", static_cast<uint32_t>(size), 1, 1, width, height);
  record[104] = static_cast<char>(comments);
  record[105] = static_cast<char>(flags);
  record.replace(106, 22, std::string(22, '\0'));
  record.replace(106, font.size(), font);
  return record;
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += piece;
  return out;
}

// Imports a case's bytes and checks the rows it reaches, its cells and the leading blank.
void ExpectCells(const ImportCase& c) {
  SCOPED_TRACE(c.what);
  ScreenSource s = ImportAnsi(c.bytes, "t.ans");
  EXPECT_EQ(s.id, -1);
  EXPECT_EQ(s.rows, c.rows);
  EXPECT_EQ(s.cells[0][0].ch, ' ');
  EXPECT_EQ(s.cells[0][0].attr, 0);
  for (const Cell& cell : c.cells) {
    const ScreenCell& got = s.cells[cell.row - 1][cell.column - 1];
    EXPECT_EQ(got.ch, cell.ch) << "row " << cell.row << ", column " << cell.column;
    EXPECT_EQ(got.attr, cell.attr) << "row " << cell.row << ", column " << cell.column;
  }
}

const std::string kFullRow = " " + std::string(79, 'x');  // 80 cells, the leading blank first

TEST(AnsiImport, CodesAndLineEndsLayTheCellsOut) {
  const ImportCase cases[] = {
      {"foreground, background, reset; ANSI red is colour 4, blue 1",
       " \x1b[31mA\x1b[44mB\x1b[0mC",
       1,
       {{1, 2, 'A', 0x04}, {1, 3, 'B', 0x14}, {1, 4, 'C', 0x07}}},
      {"bold is the bright foreground, kept by 39, ended by 22",
       " \x1b[1;32mA\x1b[39mB\x1b[22mC",
       1,
       {{1, 2, 'A', 0x0A}, {1, 3, 'B', 0x0F}, {1, 4, 'C', 0x07}}},
      {"blink, 25 and 49; ANSI yellow is brown",
       " \x1b[5;33;41mA\x1b[25mB\x1b[49mC",
       1,
       {{1, 2, 'A', 0xC6}, {1, 3, 'B', 0x46}, {1, 4, 'C', 0x06}}},
      {"a list that resets first, and ESC[m",
       " \x1b[1;44m\x1b[0;1;35mA\x1b[mB",
       1,
       {{1, 2, 'A', 0x0D}, {1, 3, 'B', 0x07}}},
      {"cursor forward skips cells, 1 by default",
       " A\x1b[3CB\x1b[CC",
       1,
       {{1, 2, 'A', 0x07}, {1, 3, ' ', 0}, {1, 5, ' ', 0}, {1, 6, 'B', 0x07}, {1, 8, 'C', 0x07}}},
      {"CR LF, LF and a bare CR",
       " A\r\n B\n C\rD",
       3,
       {{2, 2, 'B', 0x07}, {3, 1, 'D', 0x07}, {3, 2, 'C', 0x07}}},
      {"a full row wraps at once: its CR LF leaves a blank row, as on a DOS console",
       kFullRow + "\r\nY",
       3,
       {{1, 80, 'x', 0x07}, {2, 1, ' ', 0}, {3, 1, 'Y', 0x07}}},
      {"a full row wraps by itself",
       kFullRow + "Y\x1b[2CZ",
       2,
       {{2, 1, 'Y', 0x07}, {2, 4, 'Z', 0x07}}},
      {"a glyph in column 80 then a cursor move: the move starts on the next row",
       " \x1b[79CA\x1b[2CB\x1b[2;80HC\x1b[AD\x1b[3;80HE\rF",
       4,
       {{1, 80, 'A', 0x07},
        {2, 3, 'B', 0x07},
        {2, 80, 'C', 0x07},
        {2, 1, 'D', 0x07},
        {3, 80, 'E', 0x07},
        {4, 1, 'F', 0x07}}},
      {"a bare CR behind a full row stays on the next row",
       kFullRow + "\rY",
       2,
       {{2, 1, 'Y', 0x07}}},
      {"the record's height says a full row's line end ends that row",
       kFullRow + "\r\nY\r\n" + kFullRow + "\r\nZ" + Sauce(80, 0, 4),
       4,
       {{2, 1, 'Y', 0x07}, {3, 80, 'x', 0x07}, {4, 1, 'Z', 0x07}}},
      {"without a record, full rows two rows apart, each ended by a line end, end their rows",
       kFullRow + "\x1b[0m\r\n" + kFullRow + "\r\n" + kFullRow + "\x1b[1m\r\nY",
       4,
       {{2, 80, 'x', 0x07}, {3, 2, 'x', 0x07}, {4, 1, 'Y', 0x0F}}},
      {"a full row that runs on into the next row without a line end keeps the wrap at once",
       kFullRow + "\r\n" + kFullRow + "\r\n" + kFullRow + "Y",
       6,
       {{2, 80, ' ', 0}, {3, 80, 'x', 0x07}, {4, 1, ' ', 0}, {5, 80, 'x', 0x07}, {6, 1, 'Y', 7}}},
      {"a cursor move behind a full row is no line end",
       kFullRow + "\x1b[2;1H\r\n" + kFullRow + "\x1b[4;1H\r\n" + kFullRow + "\r\nY",
       7,
       {{2, 1, ' ', 0}, {3, 80, 'x', 0x07}, {5, 80, 'x', 0x07}, {7, 1, 'Y', 0x07}}},
      {"a record's height that fits neither reading leaves it to the file",
       kFullRow + "\r\n" + kFullRow + "\r\n" + kFullRow + "\r\nY" + Sauce(80, 0, 9),
       4,
       {{3, 2, 'x', 0x07}, {4, 1, 'Y', 0x07}}},
      {"a record's height that fits the wrap at once outweighs the file",
       kFullRow + "\r\n" + kFullRow + "\r\n" + kFullRow + "\r\nY" + Sauce(80, 0, 7),
       7,
       {{2, 1, ' ', 0}, {3, 2, 'x', 0x07}, {5, 2, 'x', 0x07}, {7, 1, 'Y', 0x07}}},
      {"a height that fits the wrap at once keeps it",
       kFullRow + "\r\nY" + Sauce(80, 0, 3),
       3,
       {{2, 1, ' ', 0}, {3, 1, 'Y', 0x07}}},
      {"bright foregrounds 90-97, reset by 30-37 and 39, not by 22",
       " \x1b[97mA\x1b[91mB\x1b[22mC\x1b[31mD\x1b[92mE\x1b[39mF\x1b[1;94mG",
       1,
       {{1, 2, 'A', 0x0F},
        {1, 3, 'B', 0x0C},
        {1, 4, 'C', 0x0C},
        {1, 5, 'D', 0x04},
        {1, 6, 'E', 0x0A},
        {1, 7, 'F', 0x07},
        {1, 8, 'G', 0x09}}},
      {"fast blink 6 is blink; underline 4 and its end 24 change no cell",
       " \x1b[6;44mA\x1b[0;4;33mB\x1b[24mC",
       1,
       {{1, 2, 'A', 0x97}, {1, 3, 'B', 0x06}, {1, 4, 'C', 0x06}}},
      {"24-bit colour hints are passed over, the 16 colours beside them stand",
       " \x1b[0;255;0;0t\x1b[1;0;0;255t\x1b[34mA",
       1,
       {{1, 2, 'A', 0x01}}},
      {"ESC[nG goes to a column of the row, never past 80",
       " A\x1b[10GB\x1b[200GC\x1b[GD",
       2,
       {{1, 2, 'A', 0x07}, {1, 10, 'B', 0x07}, {1, 80, 'C', 0x07}, {2, 1, 'D', 0x07}}},
      {"cursor forward stops at column 80",
       " A\x1b[255CB\x1b[255CC",
       2,
       {{1, 80, 'B', 0x07}, {2, 80, 'C', 0x07}}},
      {"a blinking cell in a file without the iCE flag blinks",
       " \x1b[5;44mA" + Sauce(80),
       1,
       {{1, 2, 'A', 0x97}}},
      {"the iCE flag without a bright background changes nothing",
       " \x1b[5;44m\x1b[25mA\x1b[0mB" + Sauce(80, 0, 1, 1),
       1,
       {{1, 2, 'A', 0x17}, {1, 3, 'B', 0x07}}},
      {"a stray ESC in place of the end-of-file byte draws nothing",
       " A\x1b" + Sauce(80, 0, 1, 0, 2),
       1,
       {{1, 2, 'A', 0x07}}},
      {"without the end-of-file byte, a stale file size leaves the picture whole",
       " AB\x1b[0mC" + Sauce(80, 0, 1, 0, 5),
       1,
       {{1, 3, 'B', 0x07}, {1, 4, 'C', 0x07}}},
      {"an ESC that starts no sequence is passed over, what follows is drawn",
       " A\x1b"
       "B\x1b\x1b[32mC",
       1,
       {{1, 3, 'B', 0x07}, {1, 4, 'C', 0x02}}},
      {"a picture that ends inside a sequence keeps what was drawn",
       " A\x1b[0;3",
       1,
       {{1, 2, 'A', 0x07}}},
      {"reverse swaps the colours, the intensity staying; 27 ends it",
       " \x1b[1;31;44;7mA\x1b[27mB\x1b[0;7mC",
       1,
       {{1, 2, 'A', 0x49}, {1, 3, 'B', 0x1C}, {1, 4, 'C', 0x70}}},
      {"concealed draws the glyph in the background's colour; 28 ends it",
       " \x1b[32;44;8mA\x1b[28mB\x1b[0;1;8mC",
       1,
       {{1, 2, 'A', 0x11}, {1, 3, 'B', 0x12}, {1, 4, ' ', 0}}},
      {"looks a text screen lacks change no cell: faint, italic, overline and their ends",
       " \x1b[2;3;53;36mA\x1b[23;55mB",
       1,
       {{1, 2, 'A', 0x03}, {1, 3, 'B', 0x03}}},
      {"colours of 256 and of 24 bits become the nearest of the 16",
       " \x1b[38;5;200mA\x1b[48;2;0;0;170mB\x1b[38;5;9mC\x1b[0;38;5;240mD\x1b[0;58;5;3mE",
       1,
       {{1, 2, 'A', 0x0D},
        {1, 3, 'B', 0x1D},
        {1, 4, 'C', 0x1C},
        {1, 5, 'D', 0x08},
        {1, 6, 'E', 7}}},
      {"what draws nothing: a device control string, requests to the terminal, the replace mode, "
       "a scroll region of the whole screen, the PC's font",
       " \x1bP0;1|x\x1b\\A\x1b[6n\x1b[cB\x1b[4l\x1b[1;25r\x1b[r\x1b[0;0 DC",
       1,
       {{1, 2, 'A', 0x07}, {1, 3, 'B', 0x07}, {1, 4, 'C', 0x07}}},
      {"ESC[nb draws the glyph before it n times more, wrapping as any glyph",
       " A\x1b[3b\x1b[32;44m\x1b[b\x1b[76CB\x1b[2bC",
       2,
       {{1, 4, 'A', 0x07},
        {1, 5, 'A', 0x07},
        {1, 6, 'A', 0x12},
        {1, 80, 'B', 0x12},
        {2, 1, 'B', 0x12},
        {2, 2, 'B', 0x12},
        {2, 3, 'C', 0x12}}},
      {"ESC[J erases to the screen's end",
       " A\r\nBCD\x1b[2D\x1b[J",
       2,
       {{1, 2, 'A', 0x07}, {2, 1, 'B', 0x07}, {2, 2, ' ', 0}, {2, 3, ' ', 0}}},
      {"ESC[1J erases from the screen's start to the cursor; ESC[3J nothing of the picture",
       " A\r\nXY\r\nZW\x1b[D\x1b[1J\x1b[3JV",
       3,
       {{1, 2, ' ', 0}, {2, 1, ' ', 0}, {3, 1, ' ', 0}, {3, 2, 'V', 0x07}}},
      {"ESC[1K erases from the row's start to the cursor, ESC[2K the whole row",
       " \r\nABCD\x1b[2D\x1b[44m\x1b[1KE\r\nXYZ\x1b[2K",
       3,
       {{2, 1, ' ', 0x10},
        {2, 2, ' ', 0x10},
        {2, 3, 'E', 0x17},
        {2, 4, 'D', 0x07},
        {3, 1, ' ', 0x10},
        {3, 80, ' ', 0x10}}},
      {"a file size past the picture is a stale field",
       " AB" + Sauce(80, 0, 1, 0, 999),
       1,
       {{1, 3, 'B', 0x07}}},
      {"with the end-of-file byte there, a file size short of it is a stale field",
       " AB\x1a" + Sauce(80, 0, 1, 0, 2),
       1,
       {{1, 3, 'B', 0x07}}},
      {"cells that show nothing become blanks in attribute 0",
       " \x1b[30mA\x1b[37m\xff\x00\x1b[44m\x00\x1b[30;40;5mB"s,
       1,
       {{1, 2, ' ', 0}, {1, 3, ' ', 0}, {1, 4, ' ', 0}, {1, 5, ' ', 0x17}, {1, 6, ' ', 0}}},
      {"glyphs of control codes the console draws",
       " \x01\x09\x1f",
       1,
       {{1, 2, 0x01, 0x07}, {1, 3, 0x09, 0x07}, {1, 4, 0x1F, 0x07}}},
      {"rows beyond 23 that show nothing",
       " A" + std::string(30, '\n') + "   \x1b[40m ",
       1,
       {{1, 2, 'A', 0x07}}},
      {"the end-of-file byte ends the picture",
       " A\x1a"
       "BC",
       1,
       {{1, 3, ' ', 0}}},
      {"a trailer without the end-of-file byte",
       " A" + Sauce(80),
       1,
       {{1, 2, 'A', 0x07}, {1, 3, ' ', 0}}},
      {"a trailer with a comment block",
       " A\x1a"
       "COMNT" +
           std::string(64, 'c') + Sauce(80, 1),
       1,
       {{1, 3, ' ', 0}}},
      {"cursor up, down, back and position",
       " A\x1b[2BB\x1b[AC\x1b[3DD\x1b[5;10HE\x1b[1;79fF\x1b[3DG",
       5,
       {{1, 2, 'A', 0x07},
        {3, 3, 'B', 0x07},
        {2, 4, 'C', 0x07},
        {2, 2, 'D', 0x07},
        {5, 10, 'E', 0x07},
        {1, 79, 'F', 0x07},
        {1, 77, 'G', 0x07}}},
      {"save and restore the cursor; up stops at row 1",
       " \x1b[sA\r\n\x1b[uB\x1b[9AC",
       1,
       {{1, 2, 'B', 0x07}, {1, 3, 'C', 0x07}}},
      {"ESC[2J clears what was drawn and homes; ESC[K erases in the background",
       " A\r\nB\x1b[2J \x1b[44mX\x1b[K",
       1,
       {{1, 2, 'X', 0x17}, {1, 3, ' ', 0x10}, {1, 80, ' ', 0x10}, {2, 1, ' ', 0}}},
      {"private modes and the line-wrap mode that editors write around art are passed over",
       "\x1b[?7h\x1b[7h\x1b[=7h\x1b[?25l A\x1b[?7l\x1b[7l\x1b[=7l",
       1,
       {{1, 2, 'A', 0x07}}},
      {"numbers with leading zeros",
       " \x1b[00001C\x1b[0031;044mA\x1b[002;003HB",
       2,
       {{1, 3, 'A', 0x14}, {2, 3, 'B', 0x14}}},
      {"moves far below the picture (a blank there), and back",
       " A" + Repeat("\x1b[9999B", 300000) + " \x1b[1;4HB",
       1,
       {{1, 2, 'A', 0x07}, {1, 4, 'B', 0x07}}},
      {"line ends far below the picture, and back",
       " A" + std::string(100000, '\n') + "\x1b[H\x1b[2CB",
       1,
       {{1, 3, 'B', 0x07}}},
      {"a comment count without its block leaves the bytes to the picture",
       " " + std::string(70, 'z') + Sauce(0, 1),
       1,
       {{1, 71, 'z', 0x07}, {1, 72, ' ', 0}}},
  };
  for (const ImportCase& c : cases) ExpectCells(c);
}

TEST(AnsiImport, RefusalsNameTheByteAndTheCell) {
  struct Refusal {
    std::string bytes;
    std::string message;  // what() must contain it
  };
  const Refusal refusals[] = {
      {" A\x1b[4J", "t.ans: byte 2, row 1, column 3: the sequence ESC[4J is not supported"},
      {" \x1b[5;81H", "byte 1, row 1, column 2: ESC[5;81H moves past column 80"},
      {" \x1b[=1h", "byte 1, row 1, column 2: the sequence ESC[=1h is not supported"},
      {" " + Repeat("\x1b[9999B", 3) + "X",
       "row 9999, column 2: the picture is taller than 23 rows"},
      {" \x1b[" + std::string(100000, '1') + "m", "the number 11111111... is out of range"},
      {" \x1b[" + std::string(100000, ';') + "x",
       "the sequence ESC[;;;;;;;;;;;;;;;;;;;;;;... is not supported"},
      {" \x1b[" + std::string(100000, '1') + "\n",
       "the sequence ESC[1111111111111111111111... is not terminated"},
      {" \x1b[24;2HX", "byte 8, row 24, column 2: the picture is taller than 23 rows"},
      {" \x1b[5;5r", "byte 1, row 1, column 2: the sequence ESC[5;5r is not supported: a scroll"},
      {std::string(30, '\n') + "\x1b[2;20r",
       "ESC[2;20r moves rows or cells of a screen that has scrolled"},
      {" \x1b[2;1HX\x1b[H\x1b[M", "byte 11, row 1, column 1: this moves a cell into the record's"},
      {" \x1b[31\nm", "byte 1, row 1, column 2: the sequence ESC[31 is not terminated"},
      {" \x1b[38;3;1m", "byte 1, row 1, column 2: colour code 38 takes 5 (of 256) or 2 (24-bit)"},
      {" \x1b[48;5m", "the colour of ESC[48;5m is cut short: 38 and 48 take 5;N or 2;R;G;B"},
      {" \x1b[38;2;1;256;3m", "a colour of 256 or of 24 bits has numbers of 0-255"},
      {" \x1b[44m\x1b[1;2H\x1b[J", "byte 12, row 1, column 2: the picture is taller than 23 rows"},
      {" \x1b[3K", "ESC[3K is not supported: ESC[K, ESC[1K and ESC[2K erase in a row"},
      {" \x1b[100mA\x1b[2;0H" + std::string(22, '\n') + "\x1b[100m ",
       "byte 42, row 24, column 1: the picture is taller than 23 rows"},
      {" \x1b[2;20r\x1b[1 A", "ESC[1 A is not supported"},
      {" \x1bP0;1|x", "byte 1, row 1, column 2: a device control string (ESC P) that does not end"},
      {" \x1b[8;25;80t", "ESC[8;25;80t is not supported"},
      {" \x1b[2;1;2;3t", "ESC[2;1;2;3t is not supported"},
      {" \x1b[99999m", "the number 99999 is out of range"},
      {" \x1b[2;3C", "cursor forward takes one number"},
      {" \x1b[1;2;3H", "byte 1, row 1, column 2: the cursor position ESC[1;2;3H takes a row and"},
      {" A\x07", "byte 2, row 1, column 3: byte 7 would beep"},
      {" \x08", "byte 1, row 1, column 2: byte 8 would step the cursor back"},
      {kFullRow + "\x07", "byte 80, row 2, column 1: byte 7"},
      {" A\x1a" + Sauce(132),
       "byte 3, row 1, column 1: the record says the picture is 132 columns"},
      {std::string(23, '\n') + "x",
       "byte 23, row 24, column 1: the picture is taller than 23 rows"},
      {std::string(22, '\n') + kFullRow + "\x1b[44m ",
       "byte 107, row 24, column 1: the picture is"},
      {"X", "byte 0, row 1, column 1: this cell is the record's leading blank"},
      {"\x1b[44m ", "byte 5, row 1, column 1: this cell is the record's leading blank"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    try {
      ImportAnsi(r.bytes, "t.ans");
      ADD_FAILURE() << "imported";
    } catch (const AnsiError& e) {
      EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    }
  }
}

// What terminal tests draw: a scroll region moves its own rows, lines and cells are inserted and
// deleted, insert mode pushes the row on, as on a terminal of 80 columns and 25 rows.
TEST(AnsiImport, TerminalEditsMoveTheRowsAndCellsOfTheScreen) {
  const ImportCase cases[] = {
      {"a line end at a region's bottom moves the region's rows up; setting it homes the cursor",
       " A\r\nB\r\nC\r\nZ\x1b[2;3r\x1b[3;2HD\nE",
       4,
       {{1, 2, 'A', 7},
        {2, 1, 'C', 7},
        {2, 2, 'D', 7},
        {3, 1, 'E', 7},
        {3, 2, ' ', 0},
        {4, 1, 'Z', 7}}},
      {"ESC M at the region's top moves its rows down; ESC 7 and 8 keep the place and colour",
       " \x1b[31mA\x1b"
       "7\x1b[2;3r\x1b[2;1HB\x1bMC\x1b[0m\x1b"
       "8D",
       3,
       {{1, 2, 'A', 4}, {1, 3, 'D', 4}, {2, 1, ' ', 0}, {2, 2, 'C', 4}, {3, 1, 'B', 4}}},
      {"ESC D and E go down a row, at the region's bottom moving its rows up",
       " A\x1b[1;2r\x1b[2;3HB\x1b"
       "DC\x1b"
       "EF",
       2,
       {{1, 2, ' ', 0}, {1, 3, ' ', 0}, {1, 4, 'C', 7}, {2, 1, 'F', 7}, {2, 4, ' ', 0}}},
      {"a line inserted at the cursor pushes the region's last row out, one deleted pulls up",
       " A\r\nB\r\nC\r\nD\x1b[1;3r\x1b[2;5H\x1b[LX\x1b[3;1H\x1b[M",
       4,
       {{1, 2, 'A', 7}, {2, 1, 'X', 7}, {3, 1, ' ', 0}, {4, 1, 'D', 7}}},
      {"ESC[T and ESC[S move the region's rows down and up",
       " A\r\nB\r\nC\x1b[2;3r\x1b[2T\x1b[S",
       3,
       {{1, 2, 'A', 7}, {2, 1, ' ', 0}, {3, 1, ' ', 0}}},
      {"cells inserted and deleted in the cursor's row leave the background",
       " ABCD\x1b[1;3H\x1b[44m\x1b[2@\x1b[1;7H\x1b[P",
       1,
       {{1, 3, ' ', 0x10},
        {1, 4, ' ', 0x10},
        {1, 5, 'B', 7},
        {1, 6, 'C', 7},
        {1, 7, ' ', 0},
        {1, 80, ' ', 0x10}}},
      {"insert mode pushes the rest of the row on; ESC[4l draws over again",
       " ABC\x1b[1;3H\x1b[4hXY\x1b[4lZ",
       1,
       {{1, 2, 'A', 7}, {1, 3, 'X', 7}, {1, 4, 'Y', 7}, {1, 5, 'Z', 7}, {1, 6, 'C', 7}}},
      {"the cursor stays inside the region going up and down, and on row 25 below it",
       " \x1b[3;4r\x1b[3;1H\x1b[5AA\x1b[9BB\x1b[25;1H\n\x1b[2AC",
       23,
       {{3, 1, 'A', 7}, {4, 2, 'B', 7}, {23, 1, 'C', 7}}},
  };
  for (const ImportCase& c : cases) ExpectCells(c);

  // With clipping, what was drawn on rows 24 and 25 comes up into the picture with a scroll,
  // and is not said to be dropped.
  std::vector<std::string> notes;
  ScreenSource s = ImportAnsi(" A\x1b[25;1HZ\x1b[3S", "t.ans", {true, &notes});
  EXPECT_EQ(s.cells[21][0].ch, 'Z');
  EXPECT_EQ(s.cells[0][1].ch, ' ');
  EXPECT_EQ(s.rows, 22);
  EXPECT_TRUE(notes.empty()) << notes[0];
}

// With clipping, what shows where a screen cannot hold it is dropped and noted, not refused.
TEST(AnsiImport, ClippingDropsTheLeadingCellAndRowsBelow23) {
  std::vector<std::string> notes;
  ScreenSource s = ImportAnsi("XY" + std::string(23, '\n') + "Z", "t.ans", {true, &notes});
  EXPECT_EQ(s.cells[0][0].ch, ' ');
  EXPECT_EQ(s.cells[0][1].ch, 'Y');
  EXPECT_EQ(s.rows, 1);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("column 1 of row 1"), std::string::npos);
  EXPECT_NE(notes[1].find("below row 23"), std::string::npos);

  // Bytes 7 and 8, which the screen cannot draw, are dropped with the rest below row 23; above
  // it they are refused all the same.
  notes.clear();
  s = ImportAnsi(" A" + std::string(23, '\n') + "\x07\x08Z", "t.ans", {true, &notes});
  EXPECT_EQ(s.rows, 1);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("below row 23"), std::string::npos);
  EXPECT_THROW(ImportAnsi(" A\x07", "t.ans", {true, &notes}), AnsiError);

  // Moves to the right edge are taken as terminals take them, below row 23 as well: the glyph
  // behind them is what is dropped.
  for (std::string move : {"\x1b[255C", "\x1b[200G", "\x1b[81G", "\x1b[9999C"}) {
    SCOPED_TRACE(move.substr(1));
    notes.clear();
    s = ImportAnsi(" A" + std::string(25, '\n') + move + "Z\r\n" + move + "\x1b[5AY", "t.ans",
                   {true, &notes});
    EXPECT_EQ(s.rows, 23);  // Z wrapped to row 27, the line end went on to row 28
    EXPECT_EQ(s.cells[22][79].ch, 'Y');
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("below row 23"), std::string::npos);
    try {
      ImportAnsi(" A" + std::string(25, '\n') + move + "Z", "t.ans");
      ADD_FAILURE() << "imported";
    } catch (const AnsiError& e) {
      EXPECT_NE(std::string(e.what()).find("row 26, column 80: the picture is taller"),
                std::string::npos)
          << e.what();
    }
  }
}

// What the import changes or drops is noted, one line each; bright backgrounds are drawn as the
// choice says. A file that changes nothing has no notes.
TEST(AnsiImport, ChangesAndDropsAreNotedOneLineEach) {
  struct NoteCase {
    const char* what;
    std::string bytes;
    BrightBackgrounds bright;
    std::vector<std::string> notes;  // each must be in the note of its place
    Cell cell;                       // one cell as drawn
    bool marked = false;             // the picture is one of bright backgrounds
  };
  const NoteCase cases[] = {
      {"nothing changed",
       " \x1b[1;31mA\x1b[5mB" + Sauce(80),
       BrightBackgrounds::kKeep,
       {},
       {1, 3, 'B', 0x8C}},
      {"underline dropped",
       " \x1b[4;32mA\x1b[4mB",
       BrightBackgrounds::kKeep,
       {"t.ans: dropped the underline (ESC[4m): a text screen has none"},
       {1, 2, 'A', 0x02}},
      {"24-bit colour hints passed over",
       " \x1b[1;9;9;9t\x1b[0;1;2;3t\x1b[1;9;9;9t\x1b[36mA",
       BrightBackgrounds::kKeep,
       {"t.ans: passed over 3 24-bit colour hints"},
       {1, 2, 'A', 0x03}},
      {"bright backgrounds on the dim colour",
       " \x1b[104mA\x1b[0;5;41mB\x1b[K" + Sauce(80, 0, 1, 1),
       BrightBackgrounds::kDim,
       {"t.ans: drew 79 cells of bright backgrounds on the dim colour"},
       {1, 3, 'B', 0x47}},
      {"bright backgrounds blinking",
       " \x1b[100mA\x1b[0;5;100mB",
       BrightBackgrounds::kBlink,
       {"t.ans: drew 2 cells of bright backgrounds on the dim colour, blinking"},
       {1, 3, 'B', 0x87}},
      {"a bright blank on black draws nothing on the dim colour",
       " \x1b[100m X",
       BrightBackgrounds::kDim,
       {"t.ans: drew 2 cells of bright backgrounds"},
       {1, 2, ' ', 0}},
      {"line ends behind full rows taken as ending them, by the file",
       kFullRow + "\r\n" + kFullRow + "\r\n" + kFullRow + "\r\nY",
       BrightBackgrounds::kKeep,
       {"t.ans: took the line end behind each of 3 full rows as ending that row, as every full "
        "row ends in one (a DOS console leaves a blank row under it)"},
       {4, 1, 'Y', 0x07}},
      {"line ends behind full rows taken as ending them, by the record",
       kFullRow + "\r\nY" + Sauce(80, 0, 2),
       BrightBackgrounds::kKeep,
       {"t.ans: took the line end behind each of 1 full row as ending that row, as the record's "
        "height of 2 rows says"},
       {2, 1, 'Y', 0x07}},
      {"bright backgrounds kept as drawn, with no blink left beside them",
       " \x1b[104mA\x1b[0;5;41mB\x1b[0;100m ",
       BrightBackgrounds::kKeep,
       {"t.ans: dropped the blink of 1 cell: a screen of bright backgrounds has no blinking"},
       {1, 2, 'A', 0x97},
       true},
      {"a BBS client's bright-background mode, ESC[?33h, until ESC[?33l",
       " \x1b[?33h\x1b[5;41mA\x1b[?33lB",
       BrightBackgrounds::kKeep,
       {"t.ans: dropped the blink of 1 cell"},
       {1, 2, 'A', 0xC7},
       true},
      {"the iCE flag makes a blinking cell a bright background",
       " \x1b[5;41mA\x1b[0;5m \x1b[0;5;30mB" + Sauce(80, 0, 1, 1),
       BrightBackgrounds::kKeep,
       {},
       {1, 3, ' ', 0x87},
       true},
      {"looks a text screen lacks, each dropped once, in the order of their codes",
       " \x1b[53;3;32mA\x1b[55;23;3mB",
       BrightBackgrounds::kKeep,
       {"t.ans: dropped the italic (ESC[3m): a text screen has none",
        "t.ans: dropped the overline (ESC[53m)"},
       {1, 2, 'A', 0x02}},
      {"ESC bytes that start no sequence, a sequence at the end",
       " A\x1b"
       "B\x1b\x1b[0",
       BrightBackgrounds::kKeep,
       {"t.ans: passed over 2 ESC bytes that started no sequence",
        "t.ans: passed over the escape sequence that the picture ends in"},
       {1, 3, 'B', 0x07}},
      {"what a text screen cannot hold exactly, and what draws nothing, said",
       " \x1b[38;5;200;3724mA\x1bP1$r\x07\x1b[6n\x1b[0;40 D",
       BrightBackgrounds::kKeep,
       {"t.ans: passed over the colour codes 3724, which have no meaning",
        "t.ans: took 1 colour of 256 or of 24 bits (ESC[38;...m, ESC[48;...m) as the nearest of "
        "the 16",
        "t.ans: passed over 1 device control string (ESC P), which draw nothing",
        "t.ans: passed over 1 request to the terminal",
        "t.ans: the art asks for font 40 (ESC[0;N D): the screen shows the PC's code page 437 "
        "font"},
       {1, 2, 'A', 0x0D}},
      {"a stale file size without the end-of-file byte",
       " AB\x1b[0mC" + Sauce(80, 0, 1, 0, 5),
       BrightBackgrounds::kKeep,
       {"t.ans: the record's file size of 5 bytes is stale: took the picture's 8 bytes up to the "
        "record"},
       {1, 4, 'C', 0x07}},
      {"a font other than the PC's",
       " A" + Sauce(80, 0, 1, 0, 0, "Amiga Topaz 1+"),
       BrightBackgrounds::kKeep,
       {"t.ans: the record names the font \"Amiga Topaz 1+\": the screen shows the PC's code "
        "page 437 font"},
       {1, 2, 'A', 0x07}},
      {"the PC's fonts, in code page 437, go without a word",
       " A\x1a" + Sauce(80, 0, 1, 0, 0, "IBM EGA43"),
       BrightBackgrounds::kKeep,
       {},
       {1, 2, 'A', 0x07}},
      {"everything at once",
       "XY\x1b[4m\x1b[0;0;0;0t\x1b[101mZ" + std::string(23, '\n') + "Z",
       BrightBackgrounds::kDim,
       {"t.ans: dropped what stood in column 1 of row 1", "t.ans: dropped what stood below row 23",
        "t.ans: dropped the underline", "t.ans: passed over 1 24-bit colour hint (",
        "t.ans: drew 1 cell of bright backgrounds"},
       {1, 3, 'Z', 0x47}},
  };
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> notes;
    ImportOptions options;
    options.clip = true;
    options.notes = &notes;
    options.bright_backgrounds = c.bright;
    ScreenSource s = ImportAnsi(c.bytes, "t.ans", options);
    ASSERT_EQ(notes.size(), c.notes.size());
    for (size_t k = 0; k < notes.size(); ++k) EXPECT_EQ(notes[k].find(c.notes[k]), 0u) << notes[k];
    EXPECT_EQ(s.cells[c.cell.row - 1][c.cell.column - 1].ch, c.cell.ch);
    EXPECT_EQ(s.cells[c.cell.row - 1][c.cell.column - 1].attr, c.cell.attr);
    EXPECT_EQ(s.bright_backgrounds, c.marked);
  }
}

// The source text of an import: legend letters by attribute, rows 80 cells wide. Bold stays on
// across the line end, so the second row's cyan is light cyan.
TEST(AnsiImport, WrittenSourceHasTheLegendOfItsColours) {
  ScreenSource s =
      ImportAnsi(" \x1b[1;35mAB\x1b[0;5;41mC\x1b[0;30;47mD\x1b[0;1mE\r\n\x1b[36m\xdb", "t.ans");
  s.id = SCR_TITLE;
  auto row = [](const std::string& cells, size_t width) {
    return "|" + cells + std::string(80 - width, ' ') + "|\n";
  };
  EXPECT_EQ(FormatScreenSource(s, "from t.ans\nby hand"),
            "# from t.ans\n"
            "# by hand\n"
            "screen SCR_TITLE\n"
            "legend C 0B light cyan on black\n"
            "legend M 0D light magenta on black\n"
            "legend W 0F white on black\n"
            "legend 1 70 black on light grey\n"
            "legend 2 C7 light grey on red, blinking\n"
            "picture\n" +
                row(" ABCDE", 6) + row("█", 1) + "colours\n" + row(" MM21W", 6) + row("C", 1));
}

// A picture of bright backgrounds is written as one, its legend naming the bright colours; a kept
// legend line keeps its letter, and a new colour whose initial that letter took gets the next free
// one.
TEST(AnsiImport, WrittenSourceOfBrightBackgroundsAndKeptLetters) {
  ScreenSource s = ImportAnsi(" \x1b[1;33;104mA\x1b[0;32mB\x1b[34mC", "t.ans");
  ASSERT_TRUE(s.bright_backgrounds);
  s.id = SCR_TITLE;
  s.header = "# drawn by hand\n\n";
  s.legend_lines[0x01] = {U'g', "legend g 01 kept as it was"};
  std::string text = FormatScreenSource(s, "not used");
  EXPECT_EQ(text.substr(0, text.find("picture\n")),
            "# drawn by hand\n\n"
            "screen SCR_TITLE\n"
            "backgrounds bright\n"
            "legend g 01 kept as it was\n"
            "legend 1 02 green on black\n"
            "legend 2 9E yellow on light blue\n");
  ScreenSource back = ParseScreenSource(text, "t.scr");
  EXPECT_TRUE(back.bright_backgrounds);
  EXPECT_EQ(back.cells[0][1].attr, 0x9E);
  EXPECT_EQ(back.cells[0][2].attr, 0x02);
  EXPECT_EQ(back.cells[0][3].attr, 0x01);
  EXPECT_EQ(FormatScreenSource(back, "not used"), text);
}

}  // namespace

namespace {

// Art may use every attribute there is: each gets a legend letter (past ASCII, letters of
// Latin-1 and Latin Extended-A), and the written source reads back to the same cells.
TEST(AnsiImport, EveryAttributeGetsALetterThatReadsBack) {
  ScreenSource s;
  s.path = "all.ans";
  s.id = SCR_TITLE;
  s.rows = 4;
  for (auto& row : s.cells)
    for (ScreenCell& c : row) c = ScreenCell{' ', 0};
  for (int attr = 1; attr < 256; ++attr)
    s.cells[attr / 80][attr % 80] = ScreenCell{0xDB, static_cast<uint8_t>(attr)};
  ScreenSource back = ParseScreenSource(FormatScreenSource(s, "every attribute"), "all.scr");
  for (int attr = 1; attr < 256; ++attr) EXPECT_EQ(back.cells[attr / 80][attr % 80].attr, attr);
}

}  // namespace
