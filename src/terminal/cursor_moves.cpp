#include "terminal/cursor_moves.h"

namespace {

// CSI, the number unless it is the default 1, and the final byte.
std::string Csi(int n, char final_byte) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  s += final_byte;
  return s;
}

// Keeps the shorter of `best` and `candidate` in `best`.
void Consider(std::string& best, const std::string& candidate) {
  if (candidate.size() < best.size()) best = candidate;
}

// The moves within a row, from a known column.
std::string ColumnMove(int from, int to, bool bbs) {
  if (from == to) return "";
  std::string relative = to > from ? Csi(to - from, 'C') : Csi(from - to, 'D');
  std::string best = bbs ? relative : Csi(to, 'G');  // CHA
  Consider(best, relative);
  if (to < from) {
    if (from - to <= 2) Consider(best, std::string(static_cast<size_t>(from - to), '\b'));
  }
  Consider(best, to == 1 ? "\r" : "\r" + Csi(to - 1, 'C'));
  return best;
}

// The moves within a column, keeping it.
std::string RowMove(int from, int to, bool bbs) {
  if (from == to) return "";
  if (bbs) return to > from ? Csi(to - from, 'B') : Csi(from - to, 'A');
  std::string best = Csi(to, 'd');  // VPA
  if (to > from) {
    Consider(best, Csi(to - from, 'B'));
    if (to - from <= 3) Consider(best, std::string(static_cast<size_t>(to - from), '\n'));
  } else {
    Consider(best, Csi(from - to, 'A'));
  }
  return best;
}

std::string Absolute(int column, int row) {
  if (row == 1 && column == 1) return "\x1b[H";
  std::string s = "\x1b[";
  if (row != 1) s += std::to_string(row);
  if (column != 1) s += ";" + std::to_string(column);
  return s + "H";
}

}  // namespace

void AppendCursorMove(int from_column, int from_row, int to_column, int to_row, std::string& out,
                      bool bbs) {
  if (from_column == to_column && from_row == to_row) return;
  std::string best = Absolute(to_column, to_row);
  if (from_column == kColumnWrapping) {
    // CR or CHA first: both end the pending wrap the same way everywhere.
    Consider(best, (to_column == 1 ? "\r" : "\r" + Csi(to_column - 1, 'C')) +
                       RowMove(from_row, to_row, bbs));
    if (!bbs) Consider(best, Csi(to_column, 'G') + RowMove(from_row, to_row, bbs));
  } else if (from_column != kColumnUnknown) {
    Consider(best, RowMove(from_row, to_row, bbs) + ColumnMove(from_column, to_column, bbs));
  }
  out += best;
}
