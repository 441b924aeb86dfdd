// The emulated adapter's state as the cells of a console that takes characters and attributes
// (the Windows console's cell interface): each cell's glyph, and its DAC colours brought to the
// nearest of the 16 text colours, so a fade shows in the steps those colours allow. Pure: no
// I/O; the console device writes the cells.
#pragma once

#include <cstdint>

#include "vga/vga.h"

struct ConsoleCell {
  char16_t glyph;       // the CP437 glyph's code point (all lie below U+FFFF)
  uint16_t attributes;  // bits 0-3 foreground, 4-7 background: colours 0-15, VGA's order
};

using CellFrame = ConsoleCell[kScreenRows][kScreenColumns];  // [row - 1][column - 1]

// The cells that show `screen` coloured by `dac`. A blank's foreground cannot be seen and is
// always 7, so that it never counts as a change.
void RenderCells(const TextScreen& screen, const uint8_t* dac, CellFrame& out);

// The first and last rows (1-25) in which `a` and `b` differ; false when they agree.
bool ChangedRows(const CellFrame& a, const CellFrame& b, int& first, int& last);
