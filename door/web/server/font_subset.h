// A TrueType font cut down to the characters the page can show: the code page's glyphs and the
// page's own few. The screen's font then costs a visitor tens of kilobytes, not hundreds. The
// glyphs keep their outlines and metrics; hinting instructions, kerning and glyph names go (the
// screen is a grid of cells; browsers rasterise outlines without them).
#pragma once

#include <string>
#include <vector>

// The font `ttf` (a TrueType file with glyf outlines) holding only the glyphs of `code_points`
// (those it has), the glyphs these are built from, and glyph 0. Throws std::runtime_error
// when `ttf` is not such a font or is damaged.
std::string SubsetFont(const std::string& ttf, const std::vector<char32_t>& code_points);
