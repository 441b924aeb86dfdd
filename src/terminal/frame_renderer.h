// Turns the emulated adapter's state (text cells, DAC, cursor) into the bytes that bring a terminal
// from what it shows now to that state: only cells that look different are painted, SGR only where
// the colours change between painted cells, the shortest cursor moves, and, on a terminal that
// erases in the current background colour, runs of blanks erased (ED, EL, ECH) rather than sent as
// spaces. Pure: state in, bytes out, no I/O; a console device writes the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/cursor_moves.h"
#include "terminal/terminal_colors.h"
#include "vga/vga.h"

// What one cell looks like on the terminal.
struct CellLook {
  char32_t glyph;
  uint32_t fg, bg;  // ResolveColor values; fg is kAnyColor for a blank glyph
  bool blink;       // always false for a blank glyph
};

constexpr uint32_t kAnyColor = 0xFFFFFFFF;      // a blank shows no foreground: any will do
constexpr uint32_t kUnknownColor = 0xFFFFFFFE;  // the terminal's state is not known

struct FrameRenderer {
  ColorMode mode;
  bool background_erase;  // the terminal erases in the current background colour (bce)
  bool bbs;               // a BBS client's: code page 437 bytes, ANSI-BBS colours (bbs_output.h)
  int bbs_bright_backgrounds;  // the BBS client takes blink for a bright background: 0, 1, -1
  bool bbs_palette;            // it redefines its palette: fades are palette entries (OSC 4)
  uint32_t palette_sent[16];   // the entries as last sent, 0xRRGGBB, or kUnknownColor
  CellLook shown[kScreenRows][kScreenColumns];  // what the terminal shows, [row - 1][column - 1]
  bool repaint_all;         // the next frame clears the terminal and paints every cell
  uint32_t sgr_fg, sgr_bg;  // the terminal's current colours, or kUnknownColor
  int sgr_blink;            // 0 off, 1 on, -1 not known
  int cursor_column;        // 1-80, kColumnWrapping after a glyph in 80, kColumnUnknown
  int cursor_row;           // 1-25 (when the column is not kColumnUnknown)
  int cursor_visible;       // 0 hidden, 1 shown, -1 not known
};

// Starts a renderer for a terminal in an unknown state: the first frame clears it and paints all.
// `background_erase`: see ErasesInBackground; false sends every blank as a space. `bbs`: see
// IsBbsTerminal; its colours are the 16 of kAnsi16 whatever `mode` says. `bbs_palette` (with
// `bbs`): see RedefinesPalette; the cells' colours are then their attributes' own, and the DAC's
// 16 text colours go as the client's palette entries, so that a fade is a few palette changes.
void StartRenderer(FrameRenderer& r, ColorMode mode, bool background_erase = false,
                   bool bbs = false, bool bbs_palette = false);

// The BBS client answered as one that redefines its palette (CTerm): from the next frame on, a
// full repaint, the fades go as palette entries as with bbs_palette. Nothing on other terminals.
void UsePaletteEntries(FrameRenderer& r);

// Appends what shows code page 437 character `ch` on the renderer's terminal: its UTF-8 form, or
// on a BBS client its byte (AppendBbsGlyph).
void AppendGlyph(const FrameRenderer& r, uint8_t ch, std::string& out);

// What gives the terminal its modes back on the way out, beyond SGR 0 and the cursor shown.
const char* RendererLeave(const FrameRenderer& r);

// The terminal's contents or modes were lost (resized, cleared, continued after a stop): the
// next frame clears it and paints every cell.
void InvalidateRenderer(FrameRenderer& r);

// The look of a cell with CP437 code `ch` and attribute `attr` under the 256-entry `dac`; with
// `bright_backgrounds` (the adapter's blink off), bit 7 is the background's intensity.
CellLook LookOfCell(ColorMode mode, uint8_t ch, uint8_t attr, const uint8_t* dac,
                    bool bright_backgrounds = false);

// Appends to `out` the bytes that make the terminal show `screen` coloured by `dac`, with the
// cursor on the screen's cursor cell, shown or hidden as `cursor_shown` says. With a `budget`,
// painting stops at the first cell after `out` has grown by that many bytes: the cells left keep
// their old look, the cursor stays hidden, and false is returned; the next frame goes on from
// there. A slow link is thereby never handed much more than it can carry in a short while.
bool RenderFrame(FrameRenderer& r, const TextScreen& screen, const uint8_t* dac, bool cursor_shown,
                 std::string& out, size_t budget = SIZE_MAX);

// Appends the bytes that put the terminal cursor on (column, row), 1-based.
void MoveTerminalCursor(FrameRenderer& r, int column, int row, std::string& out);

// Appends `screen`'s rows from `first_row` down to its cursor's row as lines of text written at the
// terminal's cursor, for a terminal that cannot show the screen: each row in its colours, cut to
// `width` cells, trailing blanks left out, ended by SGR 0 and CR LF; of the cursor's row only the
// cells before the cursor, and no line end, so that what is written next follows where the
// adapter's cursor stands. Leaves the renderer's idea of the terminal unknown.
void RenderLines(FrameRenderer& r, const TextScreen& screen, const uint8_t* dac, int first_row,
                 int width, std::string& out);
