#include "terminal/console_cells.h"

#include "terminal/frame_renderer.h"
#include "terminal/terminal_colors.h"

namespace {

constexpr uint16_t kBlankForeground = 7;

bool SameCell(const ConsoleCell& a, const ConsoleCell& b) {
  return a.glyph == b.glyph && a.attributes == b.attributes;
}

bool SameRow(const CellFrame& a, const CellFrame& b, int row) {
  for (int column = 0; column < kScreenColumns; ++column)
    if (!SameCell(a[row][column], b[row][column])) return false;
  return true;
}

}  // namespace

void RenderCells(const TextScreen& screen, const uint8_t* dac, CellFrame& out) {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const TextCell& cell = screen.cells[row][column];
      // In the 16-colour form a resolved colour is the text colour's number itself.
      CellLook look =
          LookOfCell(ColorMode::kAnsi16, cell.ch, cell.attr, dac, screen.bright_backgrounds);
      uint16_t fg = look.fg == kAnyColor ? kBlankForeground : static_cast<uint16_t>(look.fg);
      out[row][column] = {static_cast<char16_t>(look.glyph),
                          static_cast<uint16_t>(fg | (look.bg << 4))};
    }
  }
}

bool ChangedRows(const CellFrame& a, const CellFrame& b, int& first, int& last) {
  first = last = 0;
  for (int row = 0; row < kScreenRows; ++row) {
    if (SameRow(a, b, row)) continue;
    if (first == 0) first = row + 1;
    last = row + 1;
  }
  return first != 0;
}
