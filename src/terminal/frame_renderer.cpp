#include "terminal/frame_renderer.h"

#include "terminal/cp437.h"

namespace {

bool SameLook(const CellLook& a, const CellLook& b) {
  return a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg && a.blink == b.blink;
}

void AppendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

void AppendParam(std::string& params, const std::string& param) {
  if (!params.empty()) params += ';';
  params += param;
}

// Appends one SGR that changes the terminal's colours to those `look` needs; nothing when they
// already match. A terminal in an unknown state is reset first (SGR 0).
void SetColors(FrameRenderer& r, const CellLook& look, std::string& out) {
  std::string params;
  if (r.sgr_blink < 0) {
    params = "0";
    r.sgr_fg = r.sgr_bg = kUnknownColor;
    r.sgr_blink = 0;
  }
  if (look.fg != kAnyColor && look.fg != r.sgr_fg) {
    std::string p;
    AppendColorParams(p, r.mode, look.fg, false);
    AppendParam(params, p);
    r.sgr_fg = look.fg;
  }
  if (look.bg != r.sgr_bg) {
    std::string p;
    AppendColorParams(p, r.mode, look.bg, true);
    AppendParam(params, p);
    r.sgr_bg = look.bg;
  }
  if (look.blink != (r.sgr_blink == 1)) {
    AppendParam(params, look.blink ? "5" : "25");
    r.sgr_blink = look.blink ? 1 : 0;
  }
  if (params.empty()) return;
  out += "\x1b[";
  out += params;
  out += 'm';
}

void PaintCell(FrameRenderer& r, int column, int row, const CellLook& look, uint8_t ch,
               std::string& out) {
  MoveTerminalCursor(r, column, row, out);
  SetColors(r, look, out);
  out += Cp437Utf8(ch);
  r.shown[row - 1][column - 1] = look;
  // After the last column the terminal holds the cursor there until the next glyph wraps it; the
  // next paint therefore moves explicitly.
  r.cursor_column = column < kScreenColumns ? column + 1 : 0;
}

void SetCursorVisible(FrameRenderer& r, bool visible, std::string& out) {
  if (r.cursor_visible == (visible ? 1 : 0)) return;
  out += visible ? "\x1b[?25h" : "\x1b[?25l";
  r.cursor_visible = visible ? 1 : 0;
}

}  // namespace

void StartRenderer(FrameRenderer& r, ColorMode mode) {
  r.mode = mode;
  InvalidateRenderer(r);
}

void InvalidateRenderer(FrameRenderer& r) {
  r.repaint_all = true;
  r.sgr_fg = r.sgr_bg = kUnknownColor;
  r.sgr_blink = -1;
  r.cursor_column = r.cursor_row = 0;
  r.cursor_visible = -1;
}

CellLook LookOfCell(ColorMode mode, uint8_t ch, uint8_t attr, const uint8_t* dac) {
  CellLook look;
  look.glyph = Cp437ToUnicode(ch);
  look.bg = ResolveColor(mode, DacToRgb(dac + 3 * TextColorDacEntry((attr >> 4) & 7)));
  if (look.glyph == U' ') {
    look.fg = kAnyColor;
    look.blink = false;
  } else {
    look.fg = ResolveColor(mode, DacToRgb(dac + 3 * TextColorDacEntry(attr & 15)));
    look.blink = (attr & 0x80) != 0;
  }
  return look;
}

void MoveTerminalCursor(FrameRenderer& r, int column, int row, std::string& out) {
  bool known = r.cursor_column != 0;
  if (known && r.cursor_row == row && r.cursor_column == column) return;
  if (known && r.cursor_row == row && column > r.cursor_column) {
    out += "\x1b[";
    if (column - r.cursor_column > 1) AppendNumber(out, column - r.cursor_column);
    out += 'C';
  } else if (known && r.cursor_row + 1 == row && column == 1) {
    out += "\r\n";
  } else if (column == 1 && row == 1) {
    out += "\x1b[H";
  } else {
    out += "\x1b[";
    AppendNumber(out, row);
    out += ';';
    AppendNumber(out, column);
    out += 'H';
  }
  r.cursor_column = column;
  r.cursor_row = row;
}

void RenderFrame(FrameRenderer& r, const TextScreen& screen, const uint8_t* dac, bool cursor_shown,
                 std::string& out) {
  bool hid_for_paint = false;
  if (r.repaint_all) {
    SetCursorVisible(r, false, out);
    hid_for_paint = true;
    out += "\x1b[0m\x1b[H\x1b[2J";
    r.sgr_fg = r.sgr_bg = kUnknownColor;
    r.sgr_blink = 0;
    r.cursor_column = r.cursor_row = 1;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const TextCell& cell = screen.cells[row - 1][column - 1];
      CellLook look = LookOfCell(r.mode, cell.ch, cell.attr, dac);
      if (!r.repaint_all && SameLook(look, r.shown[row - 1][column - 1])) continue;
      if (!hid_for_paint && r.cursor_visible != 0) {  // no cursor flickering across the paint
        SetCursorVisible(r, false, out);
        hid_for_paint = true;
      }
      PaintCell(r, column, row, look, cell.ch, out);
    }
  }
  r.repaint_all = false;
  if (cursor_shown) MoveTerminalCursor(r, screen.cursor_column, screen.cursor_row, out);
  SetCursorVisible(r, cursor_shown, out);
}
