// Writes a picture out as a screen source (screens/FORMAT.md), the legend built from the
// attributes the picture uses.
#pragma once

#include <string>

#include "screen_source.h"

// The source text of `source`: its header as read (or, for a new source, the `comment` lines,
// each given a leading "# "), the screen line, `backgrounds bright` for such a picture, the
// legend, then `source.rows` picture and colour rows, each 80 cells wide. An attribute with a
// legend line in `source.legend_lines` keeps that line and its letter; the others are given
// letters by the attribute alone, so the same colour always gets the same letter: on black, not
// blinking, the foreground's initial "kbgcrmyw" (0-7) or its capital (8-15); every other
// attribute, or one whose initial is taken, the next free character of "123456789" and on, in
// attribute order. Throws when the picture uses more attributes than there are letters.
std::string FormatScreenSource(const ScreenSource& source, const std::string& comment);
