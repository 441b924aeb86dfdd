// Text broken into lines at its blanks, for a terminal narrower than the text: the line mode's
// lines and the notice of a terminal too small.
#pragma once

#include <string>
#include <string_view>

// `line` (UTF-8) broken at its blanks into lines of at most `width` columns (code points), LF
// between them and the blank at each break dropped; as it is when it fits or `width` is 0. A word
// wider than `width` keeps a line of its own.
std::string Wrapped(std::string_view line, int width);

// The columns `text` takes: its code points.
size_t TextColumns(std::string_view text);
