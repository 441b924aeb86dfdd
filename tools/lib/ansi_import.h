// The importer of ANSI art: the bytes an ANSI editor writes become one screen picture
// (screen_source.h). It takes what 80-column colour art is made of and refuses everything the
// screen records cannot hold, naming the place.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen_source.h"

// A file that cannot be imported, or a screen that cannot be exported. The importer's what()
// reads "PATH: byte N, row R, column C: reason": N is the
// offset of the offending byte from the start of the file (from 0), R and C the picture cell
// the cursor stands on.
struct AnsiError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The bytes that the importer takes as controls, never as glyphs: 7 and 8 (refused, the
// console would beep or step back), 10 and 13 (line ends), 26 (end of file) and 27 (ESC).
bool IsAnsiControl(uint8_t byte);

// True for a cell that shows nothing: a glyph without pixels (0, blank, 255) on a black
// background, or any glyph drawn black on black, blinking or not.
bool CellShowsNothing(uint8_t ch, uint8_t attr);

// ANSI numbers its colours black, red, green, yellow, blue, magenta, cyan, white; the attribute
// byte black, blue, green, cyan, red, magenta, brown, light grey. The table turns either order
// into the other.
constexpr int kAnsiColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct ImportOptions {
  // Drop, instead of refusing, what shows in the two places a screen cannot hold: column 1 of
  // row 1 (the record's leading blank) and the rows below 23. Each drop is noted.
  bool clip = false;
  std::vector<std::string>* notes = nullptr;  // where the drops are noted, if anywhere
};

// Converts a whole file. Understood: CP437 glyphs; CR LF, LF and a bare CR (column 1); SGR
// colour codes ESC[...m with 0, 1, 5, 22, 25, 30-37, 39, 40-47, 49 in any combination; cursor
// moves ESC[nA (up), B (down), C (forward), D (back), ESC[r;cH and f (position), ESC[s and
// ESC[u (save, restore); ESC[2J (clear, home) and ESC[K (erase to the row's end in the current
// background); private modes ESC[?nh and ESC[?nl and the line-wrap mode ESC[7h, ESC[=7h and their
// resets (ignored); the trailer of ansi_sauce.h. Numbers may carry leading zeros; rows moved to
// below the picture are counted up to 9,999 and no further. The cursor waits behind the 80th cell
// of a row: the next cell goes to the next row, and a line end there only moves to the next row, so
// a row of 80 cells with or without its CR LF takes one row. Cells that show nothing
// (CellShowsNothing) become blanks in attribute 0; such cells may lie beyond row 23. The result has
// no screen id yet
// (-1); its rows reach the last row that shows something.
ScreenSource ImportAnsi(const std::string& file, const std::string& path,
                        const ImportOptions& options = {});
