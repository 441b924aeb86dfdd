// Output through the Windows console's cell interface, for consoles where virtual terminal
// sequences do not work: the frame as console cells (terminal/console_cells.h) in the 16 text
// colours, written a band of changed rows at a time, and the cursor set through the console.
#pragma once

#include "platform/windows_api.h"
#include "terminal/console_cells.h"

struct CellOutput {
  CellFrame shown;     // what the console window shows
  bool shown_known;    // false: the next frame writes every cell
  int cursor_visible;  // 0 hidden, 1 shown, -1 not known
};

// The console's contents were lost (resized, a notice shown): the next frame writes every cell.
void InvalidateCellOutput(CellOutput& c);

// Brings the window's top-left 80x25 cells to `screen` coloured by `dac`, and the cursor to the
// screen's cursor cell, shown or hidden as `cursor_shown` says. False when the console refused.
bool PaintCells(CellOutput& c, HANDLE output, const TextScreen& screen, const uint8_t* dac,
                bool cursor_shown);

// Puts the console's cursor on (column, row) of the window, 1-based. False when refused.
bool PlaceCellCursor(HANDLE output, int column, int row);

// Blanks the window and shows `notice` in its middle row, centred, with the cursor hidden.
bool ShowCellNotice(CellOutput& c, HANDLE output, const wchar_t* notice);
