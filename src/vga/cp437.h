// Code page 437: the glyph of every byte as a Unicode code point, and the way back.
#pragma once

#include <cstdint>
#include <string>

// The Unicode code point of the glyph that a text-mode VGA shows for CP437 byte `code`.
// Byte 0 shows as a blank; 1-31 and 127 are the pictures the adapter's font draws for them.
char32_t Cp437ToUnicode(uint8_t code);

// The CP437 byte whose glyph is `cp`, or -1 when code page 437 has no such glyph.
// ASCII 32-126 map to themselves; U+00A0 maps to 255. Control pictures (1-31, 127) are found too.
int UnicodeToCp437(char32_t cp);

// Appends the UTF-8 form of `cp` to `out`.
void AppendUtf8(std::string& out, char32_t cp);

// The UTF-8 text of CP437 byte `code`'s glyph (1 to 3 bytes, never a control code).
const std::string& Cp437Utf8(uint8_t code);
