#include "terminal/cursor_moves.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/terminal_emulator.h"

namespace {

std::string Move(int from_column, int from_row, int to_column, int to_row, bool bbs = false) {
  std::string out;
  AppendCursorMove(from_column, from_row, to_column, to_row, out, bbs);
  return out;
}

TEST(CursorMoves, ShortestFormsAsExactBytes) {
  struct Case {
    int from_column, from_row, to_column, to_row;
    std::string bytes;
  } cases[] = {
      {5, 3, 5, 3, ""},
      {5, 3, 6, 3, "\x1b[C"},
      {5, 3, 17, 3, "\x1b[17G"},  // as short as CUF 12: the first found
      {5, 3, 4, 3, "\b"},
      {9, 3, 1, 3, "\r"},
      {60, 3, 20, 3, "\x1b[20G"},
      {5, 3, 5, 4, "\n"},
      {5, 3, 5, 6, "\n\n\n"},
      {5, 3, 5, 10, "\x1b[7B"},
      {5, 9, 5, 2, "\x1b[2d"},
      {80, 3, 1, 4, "\n\r"},
      {40, 3, 12, 20, "\x1b[20;12H"},
      {40, 3, 1, 20, "\x1b[20H"},
      {40, 3, 1, 1, "\x1b[H"},
      {kColumnUnknown, 0, 7, 1, "\x1b[;7H"},
      {kColumnWrapping, 3, 1, 4, "\r\n"},
      {kColumnWrapping, 3, 3, 3, "\x1b[3G"},
      {kColumnWrapping, 3, 2, 5, "\x1b[5;2H"},
      {kColumnWrapping, 3, 2, 4, "\r\x1b[C\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Move(c.from_column, c.from_row, c.to_column, c.to_row), c.bytes)
        << c.from_column << "," << c.from_row << " to " << c.to_column << "," << c.to_row;
}

// From every start (a cell, a pending wrap in each row, not known) to a spread of cells: the
// terminal's cursor lands there, and never by more bytes than the absolute move. For a BBS client
// no LF (a board turns it into CR LF), CHA or VPA (its ANSI may lack them).
TEST(CursorMoves, EveryMoveLandsAndIsNoLongerThanCup) {
  for (bool bbs : {false, true})
    for (int from_row = 1; from_row <= kScreenRows; from_row += 3) {
      for (int from_column : {kColumnUnknown, 1, 2, 9, 10, 11, 40, 79, 80, kColumnWrapping}) {
        for (int to_row = 1; to_row <= kScreenRows; to_row += 2) {
          for (int to_column = 1; to_column <= kScreenColumns; to_column += 7) {
            TerminalEmulator t;
            std::string setup = "\x1b[" + std::to_string(from_row) + ";" +
                                std::to_string(from_column == kColumnWrapping ? 80 : from_column) +
                                "H";
            if (from_column == kColumnWrapping) setup += "x";  // a glyph in column 80
            if (from_column != kColumnUnknown) {
              ASSERT_TRUE(t.Feed(setup)) << t.fault;
            }
            std::string move = Move(from_column, from_row, to_column, to_row, bbs);
            ASSERT_TRUE(t.Feed(move)) << t.fault;
            if (bbs) {
              EXPECT_EQ(move.find_first_of("\nGd"), std::string::npos) << move.substr(1);
            }
            EXPECT_EQ(t.column, to_column);
            EXPECT_EQ(t.row, to_row);
            std::string cup =
                "\x1b[" + std::to_string(to_row) + ";" + std::to_string(to_column) + "H";
            EXPECT_LE(move.size(), cup.size());
          }
        }
      }
    }
}

}  // namespace
