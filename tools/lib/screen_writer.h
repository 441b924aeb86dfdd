// Writes a picture out as a screen source (screens/FORMAT.md), the legend built from the
// attributes the picture uses.
#pragma once

#include <string>

#include "screen_source.h"

// The source text of `source`: the `comment` lines (each given a leading "# "), the screen line,
// the legend, then `source.rows` picture and colour rows, each 80 cells wide. Letters are chosen
// by the attribute alone, so the same colour always gets the same letter: on black, not
// blinking, the foreground's initial "kbgcrmyw" (0-7) or its capital (8-15); every other
// attribute takes the next free character of "123456789" and on, in attribute order. Throws
// ScreenSourceError when the picture uses more attributes than there are letters.
std::string FormatScreenSource(const ScreenSource& source, const std::string& comment);
