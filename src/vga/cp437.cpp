/*
 * Translates between code page 437 bytes, Unicode code points and UTF-8, with one string of glyphs
 * as the source. Byte to code point indexes that string directly; the reverse lookup and the UTF-8
 * texts share tables built from it on first use and not changed afterwards.
 */
#include "vga/cp437.h"

#include <array>
#include <unordered_map>

namespace {

// Glyphs of bytes 0-255 in the adapter's default font, one row of 16 per line.
constexpr char16_t kGlyphs[257] =
    u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"
    u"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
    u" !\"#$%&'()*+,-./"
    u"0123456789:;<=>?"
    u"@ABCDEFGHIJKLMNO"
    u"PQRSTUVWXYZ[\\]^_"
    u"`abcdefghijklmno"
    u"pqrstuvwxyz{|}~⌂"
    u"ÇüéâäàåçêëèïîìÄÅ"
    u"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    u"áíóúñÑªº¿⌐¬½¼¡«»"
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    u"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩"
    u"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

// 256 glyphs and the terminating zero; a glyph missing or added would shift those after it to the
// wrong bytes.
static_assert(sizeof(kGlyphs) / sizeof(kGlyphs[0]) == 257, "one glyph per byte");

struct Tables {
  std::array<std::string, 256> utf8;
  std::unordered_map<char32_t, uint8_t> reverse;
  Tables() {
    for (int code = 0; code < 256; ++code) AppendUtf8(utf8[code], kGlyphs[code]);
    // Byte 0 draws as a blank too, but a typed or imported blank is byte 32.
    for (int code = 255; code >= 1; --code) reverse[kGlyphs[code]] = static_cast<uint8_t>(code);
  }
};

// The tables live until the program exits, so Cp437Utf8 can hand out references into them.
const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
  return kGlyphs[code];
}

int UnicodeToCp437(char32_t cp) {
  const auto& reverse = GetTables().reverse;
  auto it = reverse.find(cp);
  return it == reverse.end() ? -1 : it->second;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For example U+2592 becomes E2 96 92: its top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

const std::string& Cp437Utf8(uint8_t code) {
  return GetTables().utf8[code];
}
