// The output form of BBS clients (ANSI-BBS): each cell's code page 437 byte itself, never UTF-8,
// and colours as the 16 of the PC's text mode, set by SGR 0 (reset), 1 (bright foreground), 5
// (blink, or a bright background where the client takes blink so), 30-37 and 40-47 alone, the
// part of SGR every BBS client knows. Fades reach such a client as colour steps: each step's
// colours are the nearest of the 16, or, on a client that redefines its palette (CTerm's OSC 4),
// the 16 palette entries themselves follow the fade. Pure functions; the renderer uses them.
#pragma once

#include <cstdint>
#include <string>

// Whether a BBS client's TERM (may be null) names one that redefines its palette entries by OSC 4
// (CTerm's clients: syncterm, cterm), compared without case.
bool RedefinesPalette(const char* term);

// Appends ";N;rgb:RR/GG/BB" for VGA text colour `vga` (0-15) as the client's palette entry N (its
// ANSI number: 0 black, 1 red, ..., 8-15 the bright ones).
void AppendBbsPaletteEntry(std::string& out, unsigned vga, uint8_t r, uint8_t g, uint8_t b);

// Whether the terminal is a BBS client's: QEL_CHARSET ("cp437" or "utf-8", may be null) when it
// says, else TERM (may be null), compared without case, naming one of the terminal types BBS
// clients give (ansi, ansi-bbs, pcansi, syncterm, cterm, netrunner, icyterm, ...).
bool IsBbsTerminal(const char* term, const char* charset);

// Appends the byte that shows code page 437 character `ch` on a BBS client: the byte itself,
// except for the few a client acts on instead of showing (NUL, BEL, BS, HT, LF, VT, FF, CR, ESC,
// DEL), which get the nearest character it shows (NUL a blank, BEL's bullet the small bullet,
// CR's note the double note, ...), so that no cell's byte ever reaches the client as a control.
void AppendBbsGlyph(std::string& out, uint8_t ch);

// Appends one SGR that sets foreground `fg` (a VGA text colour 0-15), background `bg` (0-15:
// 8-15 as blink, the bright background of a client in that mode) and `blink`, from a reset.
void AppendBbsColors(std::string& out, unsigned fg, unsigned bg, bool blink);

// Sent ahead of a full repaint: no wrap at the last column (a BBS client wraps, and scrolls the
// screen, as soon as the last cell of a row is written). Undone by kBbsLeave.
constexpr char kBbsStart[] = "\x1b[?7l";
constexpr char kBbsLeave[] = "\x1b[?7h\x1b[?33l";
constexpr char kBbsPaletteLeave[] = "\x1b[?7h\x1b[?33l\x1b]104\x1b\\";  // the palette as set

// Blink (SGR 5) shown as a bright background, on a client that has the mode (CTerm's 33), for
// screens with bright backgrounds; and as blink again. A client without the mode blinks.
constexpr char kBbsBrightBackgrounds[] = "\x1b[?33h";
constexpr char kBbsBlink[] = "\x1b[?33l";
