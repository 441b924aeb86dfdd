// How the terminal is told a cell's colours: which colour form it understands, and the nearest
// colour of its palette for a 24-bit colour. Pure functions; the renderer uses them.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/terminfo_entry.h"

enum class ColorMode {
  kTrueColor,   // SGR 38;2;r;g;b and 48;2;r;g;b
  kPalette256,  // SGR 38;5;n and 48;5;n, n from the 6x6x6 cube and the grey ramp (16-255)
  kAnsi16,      // SGR 30-37/90-97 and 40-47/100-107
};

// The colour form for the terminal, from its own description, its terminfo entry (`entry`, null
// when none was found): direct colours (RGB, Tc, setrgbf/setrgbb) give truecolor, 256 or more
// colours the 256-colour palette, fewer the 16 ANSI colours. Without an entry, a TERM (may be
// null) containing "256color" counts as 256 colours. The environment may say more: COLORTERM
// "truecolor" or "24bit" (may be null) gives truecolor, except
//  - inside GNU screen (STY set, non-empty), which passes the outer terminal's COLORTERM on but
//    takes 38;2;r;g;b for "dim" and drops the colour;
//  - in rxvt-unicode, which takes 38;2;r;g;b but maps it onto a small pool of colour slots that a
//    fade's many colours overrun, so that stale colours stay behind on the screen.
ColorMode ChooseColorMode(const TerminfoEntry* entry, const char* colorterm, const char* term,
                          const char* sty);

// Whether the terminal erases (ED, EL, ECH) in the current background colour, as xterm, tmux and
// the Linux console do ("bce"), so that a run of blanks may be erased instead of sent as spaces.
// From TERM (xterm*, tmux*, linux), or a screen* TERM inside tmux (TMUX set). Never inside GNU
// screen (STY set), which erases in the default colour unless told otherwise; anything else is not
// known to, and gets its blanks as spaces.
bool ErasesInBackground(const char* term, const char* tmux, const char* sty);

struct Rgb {
  uint8_t r, g, b;  // 0-255 each
};

// A 6-bit DAC entry (0-63 per component) as 8-bit components, 63 giving 255.
Rgb DacToRgb(const uint8_t* entry);

// The palette index nearest to `c` in the xterm 256-colour palette, from 16-255 only: entries
// 0-15 are set by the user's theme and so have no fixed colour.
uint8_t Nearest256(Rgb c);

// The nearest of the 16 standard VGA text colours (0 black ... 15 white), so that each colour of
// the adapter's default palette maps to its own text colour.
uint8_t NearestVga16(Rgb c);

// A colour in the chosen mode, as one comparable value: the 24-bit colour itself, the 256-palette
// index, or the VGA text colour. Two cells whose values agree look the same on the terminal.
uint32_t ResolveColor(ColorMode mode, Rgb c);

// Appends the SGR parameters (no ESC [ and no final m) that set the foreground or background to a
// colour resolved by ResolveColor in `mode`.
void AppendColorParams(std::string& out, ColorMode mode, uint32_t resolved, bool background);
