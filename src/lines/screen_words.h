// The words of a screen, read off the adapter after the screen was drawn there: what a screen
// reader should say of a picture. Blocks, half blocks, shades, box lines, the small square and the
// filler dot are art and become blanks, as do glyphs drawn in their own background colour; what
// is left of a row is its words. So the text never drifts from the pictures.
#pragma once

#include <string>
#include <vector>

// The words of row `row` (1-25) from `first_column` to `last_column`, as UTF-8: no blanks at
// either end, a gap of two blanks or more between words as ", " (a table's columns, spread-out
// credits), or as one blank where the words before it end with a punctuation mark; a gap with a
// small square in it as "; " (the next item of a list), a dot leader after a blank as ": ".
std::string RowWords(int row, int first_column, int last_column);

// The words of rows `first_row` to `last_row`, one line each; rows without words are left out,
// and "" stands between two groups of rows that a blank row (or art alone) parted.
std::vector<std::string> ScreenWords(int first_row, int last_row);
