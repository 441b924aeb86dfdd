#include "terminal/bbs_output.h"

#include <strings.h>

#include <cstring>

namespace {

// The terminal types BBS clients name (telnet's TTYPE, or a board's setting).
constexpr const char* kBbsTerminals[] = {"ansi",      "ansi-bbs", "pcansi", "syncterm", "cterm",
                                         "netrunner", "icyterm",  "qansi",  "magiterm"};

// The control bytes a BBS client acts on, and what is shown for each in its place: code page
// 437's glyph at that code point as near as the shown characters have it.
struct Stand {
  uint8_t control, shown;
};
constexpr Stand kStandIns[] = {
    {0x00, 0x20},  // blank                -> blank
    {0x07, 0xF9},  // bullet               -> small bullet
    {0x08, 0xDB},  // inverse bullet       -> full block
    {0x09, 0x6F},  // circle               -> o
    {0x0A, 0xDB},  // inverse circle       -> full block
    {0x0B, 0x6F},  // male sign            -> o
    {0x0C, 0x2B},  // female sign          -> +
    {0x0D, 0x0E},  // note                 -> double note
    {0x1B, 0x11},  // left arrow           -> left pointer
    {0x7F, 0x1E},  // house                -> up pointer
};

// A VGA text colour keeps red, green and blue in bits 2, 1, 0; an ANSI colour number in bits 0,
// 1, 2 (the palette entries are numbered so too).
unsigned AnsiNumber(unsigned vga) {
  return ((vga & 1) << 2) | (vga & 2) | ((vga >> 2) & 1);
}

}  // namespace

bool RedefinesPalette(const char* term) {
  return term && (strcasecmp(term, "syncterm") == 0 || strcasecmp(term, "cterm") == 0);
}

void AppendBbsPaletteEntry(std::string& out, unsigned vga, uint8_t r, uint8_t g, uint8_t b) {
  static const char kHex[] = "0123456789abcdef";
  out += ';';
  out += std::to_string(AnsiNumber(vga & 7) | (vga & 8));
  out += ";rgb:";
  for (uint8_t v : {r, g, b}) {
    if (out.back() != ':') out += '/';
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
}

bool IsBbsTerminal(const char* term, const char* charset) {
  if (charset && std::strcmp(charset, "cp437") == 0) return true;
  if (charset && std::strcmp(charset, "utf-8") == 0) return false;
  if (!term) return false;
  for (const char* name : kBbsTerminals)
    if (strcasecmp(term, name) == 0) return true;
  return false;
}

void AppendBbsGlyph(std::string& out, uint8_t ch) {
  for (const Stand& stand : kStandIns) {
    if (stand.control == ch) {
      out += static_cast<char>(stand.shown);
      return;
    }
  }
  out += static_cast<char>(ch);
}

void AppendBbsColors(std::string& out, unsigned fg, unsigned bg, bool blink) {
  out += "\x1b[0;";
  if (fg & 8) out += "1;";
  if (blink || (bg & 8)) out += "5;";
  out += std::to_string(30 + AnsiNumber(fg & 7));
  out += ';';
  out += std::to_string(40 + AnsiNumber(bg & 7));
  out += 'm';
}
