/*
 * Paints the 80x25 frame by comparing it with the copy of what was last written and sending one
 * band of rows. That copy and the cached cursor state live in CellOutput, which needs
 * InvalidateCellOutput before its first paint, as its fields have no initial values. Each call
 * asks for the window's place again, since cell coordinates count from the buffer's origin, not
 * the window's.
 */
#include "terminal/win32/windows_cell_output.h"

#include <cwchar>

#include "terminal/win32/windows_console_mode.h"

namespace {

constexpr WORD kPlainAttributes = 0x07;  // light grey on black, for the notice

// The cached -1 equals neither state, so an unknown cursor always reaches the console. The current
// info is read first to keep the cursor's size, and the cache changes only after success.
bool SetCursorVisible(CellOutput& c, HANDLE output, bool visible) {
  if (c.cursor_visible == (visible ? 1 : 0)) return true;
  CONSOLE_CURSOR_INFO info;
  if (!GetConsoleCursorInfo(output, &info)) return false;
  info.bVisible = visible ? TRUE : FALSE;
  if (!SetConsoleCursorInfo(output, &info)) return false;
  c.cursor_visible = visible ? 1 : 0;
  return true;
}

// Writes rows `first` to `last` (1-based) of `frame` to the window.
bool WriteRows(HANDLE output, const CellFrame& frame, int first, int last) {
  int left, top, columns, rows;
  if (!ConsoleWindow(output, left, top, columns, rows)) return false;
  CHAR_INFO cells[kScreenRows * kScreenColumns];
  int count = 0;
  for (int row = first; row <= last; ++row) {
    for (const ConsoleCell& cell : frame[row - 1]) {
      cells[count].Char.UnicodeChar = static_cast<WCHAR>(cell.glyph);
      cells[count].Attributes = cell.attributes;
      ++count;
    }
  }
  COORD size = {kScreenColumns, static_cast<SHORT>(last - first + 1)};
  COORD from = {0, 0};
  // Both corners are inclusive: with top 100, rows 3 to 5 go to buffer rows 102 to 104.
  SMALL_RECT to = {static_cast<SHORT>(left), static_cast<SHORT>(top + first - 1),
                   static_cast<SHORT>(left + kScreenColumns - 1),
                   static_cast<SHORT>(top + last - 1)};
  return WriteConsoleOutputW(output, cells, size, from, &to) != 0;
}

}  // namespace

void InvalidateCellOutput(CellOutput& c) {
  c.shown_known = false;
  c.cursor_visible = -1;
}

bool PaintCells(CellOutput& c, HANDLE output, const TextScreen& screen, const uint8_t* dac,
                bool cursor_shown) {
  CellFrame frame;
  RenderCells(screen, dac, frame);
  int first = 1, last = kScreenRows;
  // While nothing is known to be shown, ChangedRows is skipped and the band stays at all rows.
  bool changed = !c.shown_known || ChangedRows(frame, c.shown, first, last);
  if (changed) {
    // A refusal returns before the copy is updated, so it never claims rows that were not written.
    if (!SetCursorVisible(c, output, false) || !WriteRows(output, frame, first, last)) return false;
    for (int row = first; row <= last; ++row)
      for (int column = 0; column < kScreenColumns; ++column)
        c.shown[row - 1][column] = frame[row - 1][column];
    c.shown_known = true;
  }
  if (cursor_shown && !PlaceCellCursor(output, screen.cursor_column, screen.cursor_row))
    return false;
  return SetCursorVisible(c, output, cursor_shown);
}

bool PlaceCellCursor(HANDLE output, int column, int row) {
  int left, top, columns, rows;
  if (!ConsoleWindow(output, left, top, columns, rows)) return false;
  COORD at = {static_cast<SHORT>(left + column - 1), static_cast<SHORT>(top + row - 1)};
  return SetConsoleCursorPosition(output, at) != 0;
}

bool ShowCellNotice(CellOutput& c, HANDLE output, const wchar_t* notice) {
  int left, top, columns, rows;
  if (!ConsoleWindow(output, left, top, columns, rows) || !SetCursorVisible(c, output, false))
    return false;
  // Forgotten before blanking, so that a failure halfway still leads to a full repaint. This also
  // resets the cursor state, known to be hidden, hence the next line.
  InvalidateCellOutput(c);
  c.cursor_visible = 0;
  DWORD done = 0;
  for (int row = 0; row < rows; ++row) {
    COORD at = {static_cast<SHORT>(left), static_cast<SHORT>(top + row)};
    if (!FillConsoleOutputCharacterW(output, L' ', columns, at, &done) ||
        !FillConsoleOutputAttribute(output, kPlainAttributes, columns, at, &done)) {
      return false;
    }
  }
  int length = static_cast<int>(std::wcslen(notice));
  // 60 columns and 43 characters give an indent of 8; a notice wider than the window starts at its
  // left edge.
  COORD at = {static_cast<SHORT>(left + (columns > length ? (columns - length) / 2 : 0)),
              static_cast<SHORT>(top + rows / 2)};
  return WriteConsoleOutputCharacterW(output, notice, length, at, &done) != 0;
}
