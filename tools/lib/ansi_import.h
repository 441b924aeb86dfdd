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
bool CellShowsNothing(uint8_t ch, uint8_t attr, bool bright_backgrounds = false);

// ANSI numbers its colours black, red, green, yellow, blue, magenta, cyan, white; the attribute
// byte black, blue, green, cyan, red, magenta, brown, light grey. The table turns either order
// into the other.
constexpr int kAnsiColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What becomes of a cell on a bright background (ESC[100-107m, or a blinking cell in a file whose
// record sets the iCE flag).
enum class BrightBackgrounds {
  kKeep,   // as drawn: the picture is marked as one of bright backgrounds (ScreenSource), where
           // the top attribute bit is the bright background; cells that blink lose it, noted
  kDim,    // the dim background of the same colour, noted
  kBlink,  // the dim background, blinking, noted
};

struct ImportOptions {
  // Drop, instead of refusing, what shows in the two places a screen cannot hold: column 1 of
  // row 1 (the record's leading blank) and the rows below 23. Each drop is noted.
  bool clip = false;
  // Where what the import changed or dropped is noted, one line each, if anywhere.
  std::vector<std::string>* notes = nullptr;
  BrightBackgrounds bright_backgrounds = BrightBackgrounds::kKeep;
};

// Converts a whole file. Understood: CP437 glyphs; CR LF, LF and a bare CR (column 1); SGR
// codes ESC[...m with 0, 1, 5 and 6 (blink), 7 and 27 (reverse, swapping the two colours), 8 and
// 28 (concealed: the foreground in the background's colour), 22, 25, 30-37, 39, 40-47, 49, 90-97
// (bright foregrounds), 100-107 (bright backgrounds), 38 and 48 (256 and 24-bit colours, taken as
// the nearest of the 16, noted) in any combination, the looks a text screen lacks (faint,
// italic, underline, overline, fonts, ...: dropped and noted) and their ends, and codes that
// mean nothing (passed over, noted); cursor moves ESC[nA (up), B (down), C (forward), D (back),
// G (to a column), ESC[r;cH and f (position), ESC[s and ESC[u (save, restore), forward moves
// stopping at column 80; ESC[nb (the last glyph n times more); ESC[2J (clear, home) and ESC[K,
// ESC[1K, ESC[2K (erase in the row, in the current background); a drawing program's 24-bit
// colour hints ESC[0;R;G;Bt and ESC[1;R;G;Bt (passed over, noted); private modes ESC[?nh and
// ESC[?nl, the line-wrap mode ESC[7h, ESC[=7h and their resets (ignored); the edits of a
// terminal of 25 rows, while the picture has not scrolled it: scroll regions ESC[t;br, lines and
// cells inserted and deleted (ESC[nL, M, @, P), scrolls ESC[nS and T, insert mode ESC[4h and
// ESC[4l, ESC 7 and 8 (cursor and colour kept), ESC D, M and E (index, reverse index, next
// line); what draws nothing, passed over and noted: an ESC
// that starts no sequence, one that the picture ends in, device control strings, requests to
// the terminal, a font page's font (ESC[0;N D); the trailer of ansi_sauce.h. Numbers may carry
// leading zeros; rows moved to below the picture are counted up to 9,999 and no further. A glyph
// in column 80 wraps the cursor to the next row at once, as a DOS console does, unless the file
// has line ends behind full rows and says they end those rows: by its record's height, or,
// where the height fits neither reading or is missing, by ending every full row in one (noted).
// Cells that show nothing (CellShowsNothing) become blanks in attribute 0; such cells may lie
// beyond row 23. Long parameter lists take no memory beyond the file's. The result has no screen
// id yet (-1); its rows reach the last row that shows something.
ScreenSource ImportAnsi(const std::string& file, const std::string& path,
                        const ImportOptions& options = {});
