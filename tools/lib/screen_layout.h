// The layout rules of the twelve pictures: the cells whose content other code relies on (fixed
// texts, question labels, empty field boxes, menu and part labels, the part frame), and the
// check of a source against them.
#pragma once

#include <string>
#include <vector>

#include "screen_source.h"

// A run of cells on one row. With `text` empty the cells may hold any glyph but a blank (a
// frame); otherwise each cell holds the CP437 byte of `text` at its place.
struct FixedCells {
  int row;           // 1-23
  int column;        // 1-80, the first cell
  int width;         // cells
  std::string text;  // CP437 bytes, `width` of them, or empty
  int attr;          // the attribute every cell must carry, or -1 when the picture chooses
};

// The rules of screen `id` (0-11); none for the title.
std::vector<FixedCells> FixedCellsOf(int id);

struct LayoutProblem {
  int row;     // 1-23
  int column;  // 1-80, the first cell that breaks the rule
  std::string message;
};

// Every rule of the source's screen that the picture breaks, one problem per rule, and every
// frame of box lines that does not close.
std::vector<LayoutProblem> CheckLayout(const ScreenSource& source);

// "PATH: SCR_NAME, row R, column C: message".
std::string FormatProblem(const ScreenSource& source, const LayoutProblem& problem);
