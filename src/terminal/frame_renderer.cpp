#include "terminal/frame_renderer.h"

#include "terminal/bbs_output.h"
#include "vga/cp437.h"

namespace {

constexpr CellLook kUnknownLook = {0xFFFFFFFF, kUnknownColor, kUnknownColor, false};

// The 16 text colours resolved once per frame: a frame looks at 2,000 cells, the DAC at 16.
struct FramePalette {
  uint32_t colors[16];
};

FramePalette PaletteOf(ColorMode mode, const uint8_t* dac) {
  FramePalette p;
  for (uint8_t c = 0; c < 16; ++c)
    p.colors[c] = ResolveColor(mode, DacToRgb(dac + 3 * TextColorDacEntry(c)));
  return p;
}

// On a BBS client that redefines its palette, a cell's colours are its attribute's own: the DAC
// reaches the client as palette entries (SetBbsPalette).
FramePalette PaletteFor(const FrameRenderer& r, const uint8_t* dac) {
  if (!r.bbs_palette) return PaletteOf(r.mode, dac);
  FramePalette p;
  for (uint8_t c = 0; c < 16; ++c) p.colors[c] = c;
  return p;
}

// Sends the palette entries whose DAC colours changed since they were last sent, in one OSC 4.
void SetBbsPalette(FrameRenderer& r, const uint8_t* dac, std::string& out) {
  std::string entries;
  for (uint8_t c = 0; c < 16; ++c) {
    Rgb rgb = DacToRgb(dac + 3 * TextColorDacEntry(c));
    uint32_t packed = (uint32_t{rgb.r} << 16) | (uint32_t{rgb.g} << 8) | rgb.b;
    if (r.palette_sent[c] == packed) continue;
    AppendBbsPaletteEntry(entries, c, rgb.r, rgb.g, rgb.b);
    r.palette_sent[c] = packed;
  }
  if (entries.empty()) return;
  out += "\x1b]4";
  out += entries;
  out += "\x1b\\";
}

// The text colour of an attribute's background: 0-7, or with the blink off 0-15.
uint8_t BackgroundColor(uint8_t attr, bool bright_backgrounds) {
  return static_cast<uint8_t>(bright_backgrounds ? attr >> 4 : (attr >> 4) & 7);
}

CellLook Look(const FramePalette& p, uint8_t ch, uint8_t attr, bool bright_backgrounds) {
  CellLook look;
  look.glyph = Cp437ToUnicode(ch);
  look.bg = p.colors[BackgroundColor(attr, bright_backgrounds)];
  if (look.glyph == U' ') {
    look.fg = kAnyColor;
    look.blink = false;
  } else {
    look.fg = p.colors[attr & 15];
    look.blink = (attr & 0x80) != 0 && !bright_backgrounds;
  }
  return look;
}

CellLook BlankIn(uint32_t bg) {
  return CellLook{U' ', kAnyColor, bg, false};
}

bool SameLook(const CellLook& a, const CellLook& b) {
  return a.glyph == b.glyph && a.fg == b.fg && a.bg == b.bg && a.blink == b.blink;
}

bool IsBlankIn(const CellLook& look, uint32_t bg) {
  return look.glyph == U' ' && look.bg == bg;
}

size_t Utf8Length(char32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

void AppendParam(std::string& params, const std::string& param) {
  if (!params.empty()) params += ';';
  params += param;
}

// SetColors for a BBS client: every change sets all from a reset, the one form every such client
// knows; a blank keeps the foreground it finds (white where none is known).
void SetBbsColors(FrameRenderer& r, const CellLook& look, std::string& out) {
  uint32_t fg = look.fg != kAnyColor ? look.fg : r.sgr_fg != kUnknownColor ? r.sgr_fg : 7;
  if (r.sgr_blink >= 0 && fg == r.sgr_fg && look.bg == r.sgr_bg && look.blink == (r.sgr_blink == 1))
    return;
  AppendBbsColors(out, fg & 15, look.bg & 15, look.blink);
  r.sgr_fg = fg;
  r.sgr_bg = look.bg;
  r.sgr_blink = look.blink ? 1 : 0;
}

// Appends one SGR that changes the terminal's colours to those `look` needs; nothing when they
// already match. A terminal in an unknown state is reset first (SGR 0).
void SetColors(FrameRenderer& r, const CellLook& look, std::string& out) {
  if (r.bbs) return SetBbsColors(r, look, out);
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

// Whether a cell that shows `look` can be written again under the current SGR unchanged.
bool WritableAsItIs(const FrameRenderer& r, const CellLook& look) {
  if (look.bg != r.sgr_bg || look.bg == kUnknownColor) return false;
  return look.fg == kAnyColor || (look.fg == r.sgr_fg && look.blink == (r.sgr_blink == 1));
}

// Moves to (column, row) for a paint. Within a row, sending the cells in between again is shorter
// than a move when they are a few blanks or letters in the current colours.
void MoveForPaint(FrameRenderer& r, int column, int row, std::string& out) {
  int from = r.cursor_column;
  if (!r.bbs && r.cursor_row == row && from >= 1 && from < column && column - from <= 4) {
    std::string move, again;
    AppendCursorMove(from, row, column, row, move);
    for (int k = from; k < column; ++k) {
      const CellLook& look = r.shown[row - 1][k - 1];
      if (!WritableAsItIs(r, look)) {
        again.clear();
        break;
      }
      AppendUtf8(again, look.glyph);
    }
    if (!again.empty() && again.size() < move.size()) {
      out += again;
      r.cursor_column = column;
      return;
    }
  }
  MoveTerminalCursor(r, column, row, out);
}

void PaintCell(FrameRenderer& r, int column, int row, const CellLook& look, uint8_t ch,
               std::string& out) {
  MoveForPaint(r, column, row, out);
  SetColors(r, look, out);
  AppendGlyph(r, ch, out);
  r.shown[row - 1][column - 1] = look;
  // A BBS client may not take the wrap off (kBbsStart), and then wraps at once: after the last
  // column its cursor is not known.
  int after_last = r.bbs ? kColumnUnknown : kColumnWrapping;
  r.cursor_column = column < kScreenColumns ? column + 1 : after_last;
}

// Erases cells from `column` on in the current background: EL to the end of the row, ECH for
// `count` cells. The cursor stays.
void Erase(FrameRenderer& r, int column, int row, int count, std::string& out) {
  if (column + count - 1 == kScreenColumns) {
    out += "\x1b[K";
  } else {
    out += "\x1b[";
    if (count > 1) out += std::to_string(count);
    out += 'X';
  }
  for (int k = column; k < column + count; ++k) r.shown[row - 1][k - 1] = BlankIn(r.sgr_bg);
}

// The changed blank at `column` starts a run of blanks in one background: erases what of it (or
// of the whole rest of the row) is worth erasing. Returns false when spaces are as short.
bool EraseBlanks(FrameRenderer& r, int column, int row, const CellLook* want, std::string& out) {
  const CellLook* have = r.shown[row - 1];
  uint32_t bg = want[column - 1].bg;
  int run_end = column, last_changed = column;  // of the run of blanks in `bg`
  while (run_end < kScreenColumns && IsBlankIn(want[run_end], bg)) {
    ++run_end;
    if (!SameLook(want[run_end - 1], have[run_end - 1])) last_changed = run_end;
  }
  // EL: every changed blank in `bg` to the row's end erased at once (each would cost a byte at
  // least), every right cell that is no such blank painted again.
  long el_gain = -3;
  for (int k = column; k <= kScreenColumns; ++k) {
    if (IsBlankIn(want[k - 1], bg))
      el_gain += SameLook(want[k - 1], have[k - 1]) ? 0 : 1;
    else if (SameLook(want[k - 1], have[k - 1]))
      el_gain -= static_cast<long>(Utf8Length(want[k - 1].glyph));
  }
  // ECH over the run's changed part, then a move past it, against as many spaces.
  int count = last_changed - column + 1;
  std::string digits = count > 1 ? std::to_string(count) : "";
  // A BBS client's ANSI has no ECH.
  long ech_gain = r.bbs ? -1 : count - 2 * (3 + static_cast<long>(digits.size()));
  if (el_gain <= 0 && ech_gain <= 0) return false;
  MoveForPaint(r, column, row, out);
  SetColors(r, want[column - 1], out);
  if (el_gain >= ech_gain)
    Erase(r, column, row, kScreenColumns - column + 1, out);
  else
    Erase(r, column, row, count, out);
  return true;
}

void SetCursorVisible(FrameRenderer& r, bool visible, std::string& out) {
  if (r.cursor_visible == (visible ? 1 : 0)) return;
  out += visible ? "\x1b[?25h" : "\x1b[?25l";
  r.cursor_visible = visible ? 1 : 0;
}

// The background of most blanks: the colour a full repaint clears to.
uint32_t CommonBlankBackground(const CellLook (&want)[kScreenRows][kScreenColumns]) {
  uint32_t colors[16];
  int counts[16] = {}, distinct = 0;
  for (const auto& row : want)
    for (const CellLook& look : row) {
      if (look.glyph != U' ') continue;
      int i = 0;
      while (i < distinct && colors[i] != look.bg) ++i;
      if (i == distinct && distinct < 16) colors[distinct++] = look.bg;
      if (i < distinct) ++counts[i];
    }
  int best = 0;
  for (int i = 1; i < distinct; ++i)
    if (counts[i] > counts[best]) best = i;
  return distinct > 0 ? colors[best] : want[0][0].bg;
}

// Clears the terminal for a full repaint: in the most common blank background where the terminal
// erases in it, so that those blanks need no bytes at all; else in the default colours, every
// cell to be painted.
void ClearForRepaint(FrameRenderer& r, const CellLook (&want)[kScreenRows][kScreenColumns],
                     std::string& out) {
  SetCursorVisible(r, false, out);
  if (r.bbs) out += kBbsStart;
  r.sgr_blink = -1;
  CellLook cleared = kUnknownLook;
  if (r.background_erase) {
    cleared = BlankIn(CommonBlankBackground(want));
    SetColors(r, cleared, out);
  } else {
    out += "\x1b[0m";
    r.sgr_fg = r.sgr_bg = kUnknownColor;
    r.sgr_blink = 0;
  }
  out += "\x1b[H\x1b[2J";
  for (auto& row : r.shown)
    for (CellLook& look : row) look = cleared;
  r.cursor_column = r.cursor_row = 1;
}

}  // namespace

void StartRenderer(FrameRenderer& r, ColorMode mode, bool background_erase, bool bbs,
                   bool bbs_palette) {
  r.mode = bbs ? ColorMode::kAnsi16 : mode;
  r.background_erase = background_erase;
  r.bbs = bbs;
  r.bbs_palette = bbs && bbs_palette;
  InvalidateRenderer(r);
}

void UsePaletteEntries(FrameRenderer& r) {
  if (!r.bbs || r.bbs_palette) return;
  r.bbs_palette = true;
  InvalidateRenderer(r);
}

void AppendGlyph(const FrameRenderer& r, uint8_t ch, std::string& out) {
  if (r.bbs)
    AppendBbsGlyph(out, ch);
  else
    out += Cp437Utf8(ch);
}

const char* RendererLeave(const FrameRenderer& r) {
  return r.bbs_palette ? kBbsPaletteLeave : r.bbs ? kBbsLeave : "";
}

void InvalidateRenderer(FrameRenderer& r) {
  r.repaint_all = true;
  r.sgr_fg = r.sgr_bg = kUnknownColor;
  r.sgr_blink = -1;
  r.cursor_column = kColumnUnknown;
  r.cursor_row = 0;
  r.cursor_visible = -1;
  r.bbs_bright_backgrounds = -1;
  for (uint32_t& entry : r.palette_sent) entry = kUnknownColor;
}

CellLook LookOfCell(ColorMode mode, uint8_t ch, uint8_t attr, const uint8_t* dac,
                    bool bright_backgrounds) {
  FramePalette p;  // only the cell's two colours
  for (uint8_t c : {static_cast<uint8_t>(attr & 15), BackgroundColor(attr, bright_backgrounds)})
    p.colors[c] = ResolveColor(mode, DacToRgb(dac + 3 * TextColorDacEntry(c)));
  return Look(p, ch, attr, bright_backgrounds);
}

void MoveTerminalCursor(FrameRenderer& r, int column, int row, std::string& out) {
  AppendCursorMove(r.cursor_column, r.cursor_row, column, row, out, r.bbs);
  r.cursor_column = column;
  r.cursor_row = row;
}

bool RenderFrame(FrameRenderer& r, const TextScreen& screen, const uint8_t* dac, bool cursor_shown,
                 std::string& out, size_t budget) {
  size_t start = out.size();
  FramePalette palette = PaletteFor(r, dac);
  CellLook want[kScreenRows][kScreenColumns];
  for (int row = 0; row < kScreenRows; ++row)
    for (int column = 0; column < kScreenColumns; ++column)
      want[row][column] = Look(palette, screen.cells[row][column].ch,
                               screen.cells[row][column].attr, screen.bright_backgrounds);
  bool hid_for_paint = false;  // no cursor flickering across the paint
  if (r.repaint_all) {
    ClearForRepaint(r, want, out);
    r.bbs_bright_backgrounds = -1;
    hid_for_paint = true;
    r.repaint_all = false;
  }
  if (r.bbs_palette) SetBbsPalette(r, dac, out);
  if (r.bbs && r.bbs_bright_backgrounds != (screen.bright_backgrounds ? 1 : 0)) {
    // SGR 5 is a bright background on screens that have them, blink on the others.
    out += screen.bright_backgrounds ? kBbsBrightBackgrounds : kBbsBlink;
    r.bbs_bright_backgrounds = screen.bright_backgrounds ? 1 : 0;
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const CellLook& look = want[row - 1][column - 1];
      if (SameLook(look, r.shown[row - 1][column - 1])) continue;
      if (out.size() - start >= budget) return false;
      if (!hid_for_paint && r.cursor_visible != 0) {
        SetCursorVisible(r, false, out);
        hid_for_paint = true;
      }
      if (r.background_erase && look.glyph == U' ' &&
          EraseBlanks(r, column, row, want[row - 1], out))
        continue;
      PaintCell(r, column, row, look, screen.cells[row - 1][column - 1].ch, out);
    }
  }
  if (cursor_shown) MoveTerminalCursor(r, screen.cursor_column, screen.cursor_row, out);
  SetCursorVisible(r, cursor_shown, out);
  return true;
}

void RenderLines(FrameRenderer& r, const TextScreen& screen, const uint8_t* dac, int first_row,
                 int width, std::string& out) {
  FramePalette palette = PaletteFor(r, dac);
  InvalidateRenderer(r);
  for (int row = first_row; row <= screen.cursor_row; ++row) {
    const TextCell* cells = screen.cells[row - 1];
    int end = 0;  // the last cell written
    if (row == screen.cursor_row) {
      end = screen.cursor_column - 1;
    } else {
      for (int column = 1; column <= kScreenColumns; ++column)
        if (Cp437ToUnicode(cells[column - 1].ch) != U' ') end = column;
    }
    if (end > width) end = width;
    for (int column = 1; column <= end; ++column) {
      SetColors(
          r, Look(palette, cells[column - 1].ch, cells[column - 1].attr, screen.bright_backgrounds),
          out);
      AppendGlyph(r, cells[column - 1].ch, out);
    }
    if (row == screen.cursor_row) break;
    if (end > 0) out += "\x1b[0m";  // no colour carried onto the next line
    out += "\r\n";
    r.sgr_blink = -1;
  }
  InvalidateRenderer(r);
}
