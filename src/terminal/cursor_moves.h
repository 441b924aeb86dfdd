// The shortest bytes that move a terminal's cursor from one cell to another, among the moves that
// every ANSI terminal qel runs on knows: CUP, CUF, CUB, CUD, CUU, CHA, VPA, CR, LF and BS. Pure.
#pragma once

#include <string>

constexpr int kColumnUnknown = 0;    // where the cursor is is not known
constexpr int kColumnWrapping = 81;  // in column 80 after a glyph there, waiting to wrap

// Appends the shortest move from (from_column, from_row) to (to_column, to_row), 1-based.
// from_column may be kColumnUnknown (then from_row does not count either) or kColumnWrapping (the
// row is known; only a move that sets the column absolutely may come first, since terminals
// differ in what a relative move does to a pending wrap). Nothing when the cursor is there.
// With `bbs`, only the moves of a BBS client's ANSI (CUP, CUF, CUB, CUD, CUU, CR, BS): such a
// client may lack CHA and VPA, and a board between qel and the client turns LF into CR LF.
void AppendCursorMove(int from_column, int from_row, int to_column, int to_row, std::string& out,
                      bool bbs = false);
