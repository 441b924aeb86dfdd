#include "ansi_import.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "ansi_sauce.h"
#include "vga/vga.h"

namespace {

// Rows below the picture are counted on only this far: cursor moves and line ends past it stay
// there, so no count of them overflows (a row there can only hold cells that show nothing).
constexpr int kRowLimit = 9999;
// Error messages quote at most this many bytes of an offending sequence.
constexpr size_t kQuoteLimit = 24;
// The rows of the screen that an erase to its end reaches: the terminal's 25.
constexpr int kScreenRowsErased = 25;
// A cursor move or erase needs at most this many of its parameters; the rest are only counted.
constexpr size_t kKeptParameters = 4;
// The terminal's screen: a scroll region, a line inserted or deleted, moves its rows 1-25.
constexpr int kScreenRows = 25;

// A row number moved to: never below 1, never past kRowLimit.
int BoundRow(long long row) {
  return row < 1 ? 1 : row > kRowLimit ? kRowLimit : int(row);
}

int BoundColumn(long long column) {
  return column < 1 ? 1 : column > kPictureColumns ? kPictureColumns : int(column);
}

// Where the cursor goes behind the 80th cell of a row. A DOS console wraps at once: the cursor
// stands on column 1 of the next row, and a line end there leaves a blank row. Some writers
// expect a terminal that waits behind the last cell, so that their line end behind a full row
// only ends that row.
enum class Edge { kWrapAtOnce, kWait };

// The importer's state: where it reads, where the cursor stands and the colour being drawn.
struct Importer {
  std::string_view bytes;
  std::string path;
  Edge edge = Edge::kWrapAtOnce;
  bool ice = false;  // the record's flag: the top attribute bit is a bright background
  size_t at = 0;     // offset of the byte being read
  int row = 1;       // 1 and up; rows beyond 23 may hold only cells that show nothing
  int column = 1;    // 1-81; 81 waits behind a full row for the wrap (Edge::kWait)
  int fg = 7;        // 0-7, without the bright bit
  bool bold = false, bright_fg = false;   // ESC[1m; ESC[90-97m
  bool blink = false;                     // ESC[5m or 6m
  int bg = 0;                             // 0-7
  bool bright_bg = false;                 // ESC[100-107m
  bool reverse = false, conceal = false;  // ESC[7m, ESC[8m
  int saved_row = 1, saved_column = 1;    // ESC[s
  // ESC 7 keeps the colour with the place (CopyCursor).
  struct {
    int row = 1, column = 1, fg = 7, bg = 0;
    bool bold = false, bright_fg = false, blink = false, bright_bg = false;
  } kept_cursor;
  // The scroll region (ESC[t;br), rows of the screen, and insert mode (ESC[4h). Rows move only
  // while the picture has not scrolled the screen: `deepest` is the lowest row the cursor reached.
  int top = 1, bottom = kScreenRows;
  bool inserting = false;
  int deepest = 1;
  // Rows 24 and 25 as drawn, so that a scroll brings them into the picture as a terminal does.
  ScreenCell below[kScreenRows - kPictureRows][kPictureColumns];
  bool below_blinks[kScreenRows - kPictureRows][kPictureColumns] = {};
  Importer() {
    for (auto& row : below)
      for (ScreenCell& c : row) c = ScreenCell{' ', 0};
  }
  ScreenSource* source;
  ImportOptions options;
  // What the notes report, and what decides the edge.
  bool clipped_first_cell = false, clipped_rows = false;
  std::set<int> dropped_codes;  // SGR codes of looks a text screen lacks
  std::set<int> unknown_codes;  // SGR codes that no terminal gives a meaning
  // A colour of 256 or of 24 bits being read (ESC[38;5;Nm, ESC[48;2;R;G;Bm): 38 or 48 waiting for
  // its form, the numbers still to come, and those read.
  int extended = 0, extended_left = 0, extended_count = 0, extended_values[3] = {};
  long long extended_colours = 0;
  std::string fonts;  // fonts other than the PC's that the art asks for, as said
  long long terminal_requests = 0, control_strings = 0;
  int last_glyph = -1;  // the glyph drawn last, for ESC[nb
  long long colour_hints = 0, bright_cells = 0, bare_escapes = 0;
  bool cut_sequence = false;  // the picture ends inside an escape sequence
  // Cells whose top attribute bit blinks, told apart from those where it is a bright background
  // (BrightBackgrounds::kKeep): a screen cannot show both, so the blink goes where both are.
  bool blinks[kPictureRows][kPictureColumns] = {};
  // The evidence of the edge a file was written for, as read with a wrap at once. `wrapped`: the
  // last glyph filled a row and nothing but colours and a CR came after it.
  bool wrapped = false;
  long long line_ends_behind_full_rows = 0;
  long long rows_continued = 0;   // full rows whose next row was drawn on without a line end
  long long full_rows_apart = 0;  // full rows that end in a line end two rows below another
  int last_full_row_ended = -9;   // the last full row followed by a line end
  int rows_drawn = 0;             // the last row any glyph went to
};

[[noreturn]] void Fail(const Importer& im, size_t offset, const std::string& why) {
  int row = im.row, column = im.column;
  if (column > kPictureColumns) ++row, column = 1;  // the cell the next glyph would take
  throw AnsiError(im.path + ": byte " + std::to_string(offset) + ", row " + std::to_string(row) +
                  ", column " + std::to_string(column) + ": " + why);
}

// The attribute byte of the colour being drawn, its top bit the blink. A bright background
// has no place in it: `bright` tells whether the cell asks for one. Reverse swaps the two
// colours, as ANSI.SYS does, the intensity staying where it is; concealed draws the foreground
// in the background's colour.
uint8_t Attribute(const Importer& im, bool* bright) {
  *bright = im.bright_bg || (im.ice && im.blink);
  bool blinking = im.blink && !im.ice;
  int fg = im.reverse ? im.bg : im.fg, bg = im.reverse ? im.fg : im.bg;
  bool bright_fg = im.bold || im.bright_fg;
  if (im.conceal) fg = bg, bright_fg = *bright;
  return static_cast<uint8_t>((blinking ? 0x80 : 0) | bg << 4 | (bright_fg ? 8 : 0) | fg);
}

// The row of the cell the next glyph takes.
int CellRow(const Importer& im) {
  return im.column > kPictureColumns ? im.row + 1 : im.row;
}

bool HasScrollRegion(const Importer& im) {
  return im.top > 1 || im.bottom < kScreenRows;
}

// The cells and the blinks of a row of the screen (1-25).
ScreenCell* RowCells(Importer& im, int row) {
  return row <= kPictureRows ? im.source->cells[row - 1] : im.below[row - kPictureRows - 1];
}

bool* RowBlinks(Importer& im, int row) {
  return row <= kPictureRows ? im.blinks[row - 1] : im.below_blinks[row - kPictureRows - 1];
}

void MoveRows(Importer& im, int first, int last, int n, size_t offset);

// A line feed: the next row, or within a scroll region, the region's rows up by one at its
// bottom; a terminal keeps the cursor on row 25 below a region.
void Down(Importer& im) {
  if (HasScrollRegion(im) && im.row == im.bottom) {
    MoveRows(im, im.top, im.bottom, -1, im.at);
    return;
  }
  if (HasScrollRegion(im) && im.row == kScreenRows) return;
  im.row = BoundRow(im.row + 1);
  im.deepest = std::max(im.deepest, im.row);
}

void WrapIfWaiting(Importer& im) {
  if (im.column > kPictureColumns) Down(im), im.column = 1;
}

// A cell on a bright background: its top bit the bright background (kept, the screen marked as
// one of bright backgrounds at the end), the dim background, or the dim one blinking.
uint8_t BrightBackground(Importer& im, uint8_t attr) {
  if (im.options.bright_backgrounds != BrightBackgrounds::kDim) attr |= 0x80;
  ++im.bright_cells;
  return attr;
}

// Puts one cell of the picture. A cell that shows nothing may lie anywhere; one that shows
// something must fit the record: not on the leading blank, not below row 23. With clipping on,
// such a cell is dropped and noted instead of refused.
void SetCell(Importer& im, int row, int column, uint8_t ch, uint8_t attr, bool bright,
             size_t offset) {
  if (ch == 0) ch = ' ';  // the same empty glyph; a source writes both as a blank
  bool kept = bright && im.options.bright_backgrounds == BrightBackgrounds::kKeep;
  if (!bright && CellShowsNothing(ch, attr)) {
    if (row <= kPictureRows) im.source->cells[row - 1][column - 1] = ScreenCell{' ', 0};
    if (row > kPictureRows && row <= kScreenRows)
      im.below[row - kPictureRows - 1][column - 1] = ScreenCell{' ', 0};
    return;
  }
  if (row > kPictureRows) {
    if (!im.options.clip)
      Fail(im, offset, "the picture is taller than 23 rows: rows 24 and 25 belong to the prompts");
    if (row > kScreenRows) im.clipped_rows = true;  // rows 24 and 25 are told at the end
    if (row <= kScreenRows) {  // counted as a cell of bright backgrounds only if it comes up
      if (bright && im.options.bright_backgrounds != BrightBackgrounds::kDim) attr |= 0x80;
      im.below[row - kPictureRows - 1][column - 1] = ScreenCell{ch, attr};
      im.below_blinks[row - kPictureRows - 1][column - 1] = !kept && (attr & 0x80);
    }
    return;
  }
  if (row == 1 && column == 1) {
    if (!im.options.clip)
      Fail(im, offset,
           "this cell is the record's leading blank: leave it blank on black (the picture "
           "starts in column 2 of row 1)");
    im.clipped_first_cell = true;
    return;
  }
  if (bright) attr = BrightBackground(im, attr);
  im.blinks[row - 1][column - 1] = !kept && (attr & 0x80);
  if (CellShowsNothing(ch, attr, kept)) {
    im.source->cells[row - 1][column - 1] = ScreenCell{' ', 0};
    return;
  }
  im.source->cells[row - 1][column - 1] = ScreenCell{ch, attr};
  if (row > im.source->rows) im.source->rows = row;
}

// The rows of the picture reach down to the last that shows something.
void CountRows(Importer& im) {
  for (int r = kPictureRows; r > im.source->rows; --r)
    for (const ScreenCell& c : im.source->cells[r - 1])
      if (c.ch != ' ' || c.attr != 0) {
        im.source->rows = r;
        return;
      }
}

// What a move of cells brought into the record's leading blank: dropped where clipping is on.
void KeepLeadingBlank(Importer& im, size_t offset) {
  ScreenCell& first = im.source->cells[0][0];
  if (first.ch == ' ' && first.attr == 0) return;
  if (!im.options.clip)
    Fail(im, offset,
         "this moves a cell into the record's leading blank: leave it blank on black (the "
         "picture starts in column 2 of row 1)");
  first = ScreenCell{' ', 0};
  im.clipped_first_cell = true;
}

// Rows and cells move only on the terminal's screen: once the art has gone below row 25 the
// screen has scrolled, and its rows are no longer the picture's.
void RequireUnscrolled(Importer& im, size_t offset, std::string_view seq) {
  if (im.deepest > kScreenRows)
    Fail(im, offset,
         "the sequence " + std::string(seq) +
             " moves rows or cells of a screen that has scrolled: the picture is taller than the "
             "screen");
}

// Blanks cells first..last of a row in the background being drawn, as a terminal leaves what a
// move of cells uncovers.
void BlankCells(Importer& im, int row, int first, int last, size_t offset) {
  bool bright;
  uint8_t attr = static_cast<uint8_t>(Attribute(im, &bright) & 0xF0);
  for (int c = first; c <= last; ++c) SetCell(im, row, c, ' ', attr, bright, offset);
}

// Moves the screen's rows first..last by n rows, down where n > 0 and up where n < 0; the rows
// uncovered are blank.
void MoveRows(Importer& im, int first, int last, int n, size_t offset) {
  int count = std::min(n < 0 ? -n : n, last - first + 1);
  auto copy = [&im](int to, int from) {
    std::copy_n(RowCells(im, from), kPictureColumns, RowCells(im, to));
    std::copy_n(RowBlinks(im, from), kPictureColumns, RowBlinks(im, to));
  };
  if (n > 0) {
    for (int r = last; r >= first + count; --r) copy(r, r - count);
    for (int r = first; r < first + count; ++r) BlankCells(im, r, 1, kPictureColumns, offset);
  } else {
    for (int r = first; r <= last - count; ++r) copy(r, r + count);
    for (int r = last - count + 1; r <= last; ++r) BlankCells(im, r, 1, kPictureColumns, offset);
  }
  CountRows(im);
  KeepLeadingBlank(im, offset);
}

// Moves the cells of the cursor's row from its column on by n cells, right where n > 0 and left
// where n < 0; the cells uncovered are blank.
void MoveCells(Importer& im, int column, int n, size_t offset) {
  int row = im.row, count = std::min(n < 0 ? -n : n, kPictureColumns - column + 1);
  ScreenCell* cells = RowCells(im, row);
  bool* blinks = RowBlinks(im, row);
  if (n > 0) {
    std::copy_backward(cells + column - 1, cells + kPictureColumns - count,
                       cells + kPictureColumns);
    std::copy_backward(blinks + column - 1, blinks + kPictureColumns - count,
                       blinks + kPictureColumns);
    BlankCells(im, row, column, column + count - 1, offset);
  } else {
    std::copy(cells + column - 1 + count, cells + kPictureColumns, cells + column - 1);
    std::copy(blinks + column - 1 + count, blinks + kPictureColumns, blinks + column - 1);
    BlankCells(im, row, kPictureColumns - count + 1, kPictureColumns, offset);
  }
  CountRows(im);
  KeepLeadingBlank(im, offset);
}

void Draw(Importer& im, uint8_t ch) {
  im.last_glyph = ch;
  WrapIfWaiting(im);
  if (im.wrapped) ++im.rows_continued, im.wrapped = false;
  bool bright;
  uint8_t attr = Attribute(im, &bright);
  if (im.inserting) {  // insert mode: the rest of the row moves one cell on first
    RequireUnscrolled(im, im.at, "ESC[4h");
    MoveCells(im, im.column, 1, im.at);
  }
  SetCell(im, im.row, im.column, ch, attr, bright, im.at);
  im.rows_drawn = std::max(im.rows_drawn, im.row);
  if (++im.column > kPictureColumns && im.edge == Edge::kWrapAtOnce) {
    Down(im), im.column = 1;
    im.wrapped = true;
  }
}

// The looks of SGR codes that a text screen lacks, and which are dropped: the codes that set
// them, by name; the codes that end them pass without a word.
struct DroppedLook {
  int first, last;
  const char* name;
};
constexpr DroppedLook kDroppedLooks[] = {
    {2, 2, "faint"},
    {3, 3, "italic"},
    {4, 4, "underline"},
    {9, 9, "crossed-out"},
    {10, 19, "font choice"},
    {20, 20, "Fraktur"},
    {21, 21, "double underline"},
    {26, 26, "proportional spacing"},
    {51, 51, "frame"},
    {52, 52, "encircling"},
    {53, 53, "overline"},
    {58, 58, "underline colour"},
    {60, 64, "ideogram line"},
    {73, 74, "superscript or subscript"},
};
constexpr int kEndsOfDroppedLooks[] = {23, 24, 29, 50, 54, 55, 59, 65, 75};

const DroppedLook* DroppedLookOf(int p) {
  for (const DroppedLook& look : kDroppedLooks)
    if (p >= look.first && p <= look.last) return &look;
  return nullptr;
}

// The nearest of the 16 text colours, as the adapter shows them after a mode set, to colour `n`
// of the 256-colour palette (its first 16 the ANSI colours themselves), or to the 24-bit colour
// `rgb` where `n` is -1.
int NearestTextColour(int n, const int* rgb) {
  if (n >= 0 && n < 16) return kAnsiColourOrder[n & 7] | (n & 8);
  int c[3];
  if (n < 0) {
    std::copy(rgb, rgb + 3, c);
  } else if (n < 232) {
    constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
    n -= 16;
    c[0] = kLevels[n / 36], c[1] = kLevels[n / 6 % 6], c[2] = kLevels[n % 6];
  } else {
    c[0] = c[1] = c[2] = 8 + 10 * (n - 232);
  }
  static const VgaAdapter adapter;
  int best = 0;
  long best_distance = -1;
  for (uint8_t colour = 0; colour < 16; ++colour) {
    const uint8_t* dac = adapter.DacTable() + 3 * TextColorDacEntry(colour);
    long distance = 0;
    for (int k = 0; k < 3; ++k) {
      long d = c[k] - (dac[k] * 255 + 31) / 63;
      distance += d * d;
    }
    if (best_distance < 0 || distance < best_distance) best = colour, best_distance = distance;
  }
  return best;
}

// One number of an extended colour: its form (5: of the palette, 2: 24 bits), then its index or
// red, green and blue; the last sets the foreground (38) or background (48).
void ApplyExtendedColour(Importer& im, int p, size_t start) {
  if (im.extended_left == 0) {  // the form
    if (p != 5 && p != 2)
      Fail(im, start,
           "colour code " + std::to_string(im.extended) + " takes 5 (of 256) or 2 (24-bit) next");
    im.extended_left = p == 5 ? 1 : 3;
    im.extended_count = 0;
    return;
  }
  if (p > 255) Fail(im, start, "a colour of 256 or of 24 bits has numbers of 0-255");
  im.extended_values[im.extended_count++] = p < 0 ? 0 : p;
  if (--im.extended_left > 0) return;
  int colour =
      NearestTextColour(im.extended_count == 1 ? im.extended_values[0] : -1, im.extended_values);
  if (im.extended == 38)
    im.fg = colour & 7, im.bright_fg = colour & 8, im.bold = false;
  else if (im.extended == 48)
    im.bg = colour & 7, im.bright_bg = colour & 8;
  im.extended_colours += im.extended != 58;  // the underline's colour goes with the underline
  im.extended = 0;
}

// Applies one SGR parameter; `start` is the offset of the sequence, for messages.
void ApplySgr(Importer& im, int p, size_t start) {
  if (im.extended) {
    ApplyExtendedColour(im, p, start);
  } else if (p == 0) {
    im.fg = 7, im.bg = 0, im.bold = im.bright_fg = im.blink = im.bright_bg = false;
    im.reverse = im.conceal = false;
  } else if (p == 1) {
    im.bold = true;
  } else if (p == 5 || p == 6) {
    im.blink = true;  // slow or fast: the screen has one blink
  } else if (p == 7 || p == 27) {
    im.reverse = p == 7;
  } else if (p == 8 || p == 28) {
    im.conceal = p == 8;
  } else if (p == 22) {
    im.bold = false;
  } else if (p == 25) {
    im.blink = false;
  } else if (p >= 30 && p <= 37) {
    im.fg = kAnsiColourOrder[p - 30], im.bright_fg = false;
  } else if (p == 39) {
    im.fg = 7, im.bright_fg = false;
  } else if (p >= 40 && p <= 47) {
    im.bg = kAnsiColourOrder[p - 40], im.bright_bg = false;
  } else if (p == 49) {
    im.bg = 0, im.bright_bg = false;
  } else if (p >= 90 && p <= 97) {
    im.fg = kAnsiColourOrder[p - 90], im.bright_fg = true;
  } else if (p >= 100 && p <= 107) {
    im.bg = kAnsiColourOrder[p - 100], im.bright_bg = true;
  } else if (p == 38 || p == 48 || p == 58) {
    im.extended = p;
    im.extended_left = 0;
    if (p == 58) im.dropped_codes.insert(p);
  } else if (DroppedLookOf(p)) {
    im.dropped_codes.insert(p);  // the colours stand
  } else if (std::find(std::begin(kEndsOfDroppedLooks), std::end(kEndsOfDroppedLooks), p) ==
             std::end(kEndsOfDroppedLooks)) {
    im.unknown_codes.insert(p);
  }
}

// The sequence as it stands in the file, ESC spelt out, other controls as their codes; a long one
// cut to its first bytes and "...".
std::string Shown(std::string_view seq) {
  std::string out = "ESC";
  for (size_t i = 1; i < seq.size() && i < kQuoteLimit; ++i) {
    unsigned char c = static_cast<unsigned char>(seq[i]);
    out +=
        c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "<" + std::to_string(c) + ">";
  }
  if (seq.size() > kQuoteLimit) out += "...";
  return out;
}

// The parameters of a CSI sequence: each number (-1 for one left out) goes to `take` as it is
// read, so that a list of any length needs no memory of its own.
template <typename Take>
void ForEachParameter(Importer& im, std::string_view params, size_t start, Take take) {
  size_t from = 0;
  for (;;) {
    size_t semi = params.find(';', from);
    std::string_view digits =
        params.substr(from, semi == std::string_view::npos ? semi : semi - from);
    size_t first = digits.find_first_not_of('0');  // leading zeros: ESC[00001C moves by 1
    digits = first == std::string_view::npos ? (digits.empty() ? "" : "0") : digits.substr(first);
    if (digits.size() > 4)
      Fail(im, start,
           "the number " + std::string(digits.substr(0, 8)) + (digits.size() > 8 ? "..." : "") +
               " is out of range");
    take(digits.empty() ? -1 : std::stoi(std::string(digits)));
    if (semi == std::string_view::npos) break;
    from = semi + 1;
  }
}

// The first parameters of a cursor move or erase and how many there are.
struct Numbers {
  int v[kKeptParameters];
  size_t count = 0;
};

Numbers Parameters(Importer& im, std::string_view params, size_t start) {
  Numbers n;
  ForEachParameter(im, params, start, [&n](int value) {
    if (n.count < kKeptParameters) n.v[n.count] = value;
    ++n.count;
  });
  for (size_t k = n.count; k < kKeptParameters; ++k) n.v[k] = -1;
  return n;
}

// The cursor moves and erases of ANSI art. A cursor waiting behind a full row (column 81)
// stands on column 80 for a move, as on a terminal.
void MoveOrErase(Importer& im, char final, const Numbers& p, std::string_view seq, size_t start) {
  int n = p.v[0] < 1 ? 1 : p.v[0];
  int column = im.column > kPictureColumns ? kPictureColumns : im.column;
  switch (final) {
    case 'A': {  // up, never above a scroll region's top from inside it
      int stop = HasScrollRegion(im) && im.row >= im.top ? im.top : 1;
      im.row = im.row - n < stop ? stop : im.row - n;
      im.column = column;
      return;
    }
    case 'B': {  // down, never below a scroll region's bottom from inside it, nor row 25
      int stop = im.row <= im.bottom ? im.bottom : kScreenRows;
      im.row = BoundRow(static_cast<long long>(im.row) + n);
      if (HasScrollRegion(im)) im.row = std::min(im.row, stop);
      im.column = column;
      return;
    }
    case 'C':  // forward, never past column 80, as terminals do
      if (p.count != 1) Fail(im, start, "cursor forward takes one number: " + Shown(seq));
      WrapIfWaiting(im);
      im.column = BoundColumn(static_cast<long long>(im.column) + n);
      return;
    case 'D':
      im.column = column - n < 1 ? 1 : column - n;
      return;
    case 'G':  // to a column of this row, never past column 80
      im.column = BoundColumn(n);
      return;
    case 'H':
    case 'f': {
      int col = p.count > 1 && p.v[1] > 0 ? p.v[1] : 1;
      if (p.count > 2)
        Fail(im, start, "the cursor position " + Shown(seq) + " takes a row and a column");
      if (col > kPictureColumns)
        Fail(im, start, Shown(seq) + " moves past column 80: the picture is wider than 80 columns");
      im.row = BoundRow(n);
      im.column = col;
      return;
    }
    case 'L':  // lines inserted or deleted at the cursor's row, within the scroll region
    case 'M':
      RequireUnscrolled(im, start, Shown(seq));
      if (im.row >= im.top && im.row <= im.bottom)
        MoveRows(im, im.row, im.bottom, final == 'L' ? n : -n, start);
      im.column = 1;
      return;
    case '@':  // cells inserted or deleted at the cursor
    case 'P':
      RequireUnscrolled(im, start, Shown(seq));
      MoveCells(im, column, final == '@' ? n : -n, start);
      im.column = column;
      return;
    case 'S':  // the scroll region's rows up or down
    case 'T':
      RequireUnscrolled(im, start, Shown(seq));
      MoveRows(im, im.top, im.bottom, final == 'T' ? n : -n, start);
      return;
    case 's':
      im.saved_row = im.row;
      im.saved_column = im.column;
      return;
    case 'u':
      im.row = im.saved_row;
      im.column = im.saved_column;
      return;
    case 'J': {
      if (p.count > 1 || p.v[0] > 3)
        Fail(im, start, "the sequence " + Shown(seq) + " is not supported: ESC[J takes 0 to 3");
      if (p.v[0] == 3) return;  // the terminal's scrollback: nothing of the picture
      if (p.v[0] == 2 || (p.v[0] <= 0 && im.row == 1 && im.column == 1)) {
        // The whole screen: what the art draws afterwards is the picture.
        for (auto& row : im.source->cells)
          for (ScreenCell& c : row) c = ScreenCell{' ', 0};
        im.source->rows = 1;
        im.row = im.column = 1;
        return;
      }
      // From the cursor to the screen's end (0), or from its start to the cursor (1), in the
      // current background, as a row's erase does.
      bool bright;
      uint8_t attr = static_cast<uint8_t>(Attribute(im, &bright) & 0xF0);
      bool to_end = p.v[0] <= 0;
      int first = to_end ? im.row : 1, last = to_end ? std::max(im.row, kScreenRowsErased) : im.row;
      for (int r = first; r <= last; ++r) {
        int from = to_end && r == im.row ? column : 1;
        int to = !to_end && r == im.row ? column : kPictureColumns;
        for (int c = from; c <= to; ++c) SetCell(im, r, c, ' ', attr, bright, start);
      }
      return;
    }
    case 'K': {  // the row to its end (0), from its start (1) or whole (2), in the background
      if (p.count > 1 || p.v[0] > 2)
        Fail(im, start,
             "the sequence " + Shown(seq) +
                 " is not supported: ESC[K, ESC[1K and ESC[2K erase in a row");
      bool bright;
      uint8_t attr = static_cast<uint8_t>(Attribute(im, &bright) & 0xF0);
      int from = p.v[0] >= 1 ? 1 : column, to = p.v[0] == 1 ? column : kPictureColumns;
      for (int c = from; c <= to; ++c) SetCell(im, im.row, c, ' ', attr, bright, start);
      return;
    }
  }
}

// Why a sequence that a 16-colour text screen cannot show is refused.
std::string Unsupported(std::string_view seq, std::string_view params, char final) {
  std::string what = "the sequence " + Shown(seq) + " is not supported: ";
  if (final == 'r') return what + "a scroll region takes a top row above its bottom row";
  if (final == 'h' || final == 'l') return what + "it sets a terminal mode, not a picture";
  if (params.find_first_of(" !\"#$%&'()*+,-./") != std::string_view::npos && final == 'D')
    return what + "it selects a font, and the screen has one";
  return what +
         "colours (ESC[...m), cursor moves (ESC[nA, B, C, D, G, H, f, s, u), erases "
         "(ESC[2J, ESC[K, ESC[1K, ESC[2K), lines and cells inserted or deleted (ESC[nL, M, @, "
         "P) and scrolls (ESC[t;br, ESC[nS, T) are";
}

// The place and the colour of the cursor, from the importer to what ESC 7 keeps or back.
template <class From, class To>
void CopyCursor(const From& from, To& to) {
  to.row = from.row, to.column = from.column, to.fg = from.fg, to.bg = from.bg;
  to.bold = from.bold, to.bright_fg = from.bright_fg, to.blink = from.blink;
  to.bright_bg = from.bright_bg;
}

// The cursor escapes of a terminal: ESC 7 and 8 keep and take back the place and the colour,
// ESC D (index) and E (next line) go down a row, ESC M (reverse index) up one, moving the scroll
// region's rows where the cursor stands on its edge.
void TerminalEscape(Importer& im, char which, size_t start) {
  im.wrapped = false;
  switch (which) {
    case '7':
      CopyCursor(im, im.kept_cursor);
      return;
    case '8':
      CopyCursor(im.kept_cursor, im);
      return;
    case 'D':
    case 'E':
      if (im.column > kPictureColumns) im.column = kPictureColumns;
      Down(im);
      if (which == 'E') im.column = 1;
      return;
    case 'M':
      if (im.column > kPictureColumns) im.column = kPictureColumns;
      if (im.row == im.top) {
        RequireUnscrolled(im, start, "ESC M");
        MoveRows(im, im.top, im.bottom, 1, start);
      } else if (im.row > 1) {
        --im.row;
      }
      return;
  }
}

// One escape sequence at im.at (the ESC); leaves im.at on its last byte.
void ReadEscape(Importer& im) {
  std::string_view b = im.bytes;
  size_t start = im.at;
  if (start + 1 < b.size() && b[start + 1] == 'P') {
    // A device control string talks to the terminal and draws nothing: passed over up to its
    // end, ESC \ (or BEL, as some writers end it).
    size_t end = start + 2;
    while (end < b.size() && b[end] != 7 &&
           !(b[end] == 27 && end + 1 < b.size() && b[end + 1] == '\\'))
      ++end;
    if (end >= b.size())
      Fail(im, start, "a device control string (ESC P) that does not end (ESC \\)");
    im.at = b[end] == 7 ? end : end + 1;
    ++im.control_strings;
    return;
  }
  if (start + 1 < b.size() &&
      std::string_view("78DME").find(b[start + 1]) != std::string_view::npos) {
    ++im.at;
    TerminalEscape(im, b[start + 1], start);
    return;
  }
  if (start + 1 >= b.size() || b[start + 1] != '[') {
    ++im.bare_escapes;  // starts no sequence: what follows is drawn
    return;
  }
  size_t i = start + 2;
  while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x3F) ++i;  // parameter and intermediate bytes
  if (i >= b.size()) {  // the picture ends inside it, as where a writer left one unfinished
    im.cut_sequence = true;
    im.at = b.size();
    return;
  }
  if (b[i] < 0x40 || b[i] > 0x7E)
    Fail(im, start,
         "the sequence " + Shown(b.substr(start, std::min(i - start, kQuoteLimit + 1))) +
             " is not terminated");
  std::string_view seq = b.substr(start, i + 1 - start);
  std::string_view params = b.substr(start + 2, i - start - 2);
  char final = b[i];
  im.at = i;
  if ((final == 'h' || final == 'l') && params == "?33") {
    im.ice = final == 'h';  // a BBS client's mode: blink as bright backgrounds, as the iCE flag
    return;
  }
  // Private modes (ESC[?7h line wrap, ESC[?25l cursor) that editors put around art draw nothing,
  // nor does the line-wrap mode, plain or as a DOS console mode set (ESC[7h, ESC[=7h, and their
  // resets), which opens the files of some editors: this importer always wraps at column 80.
  if ((final == 'h' || final == 'l') && params.size() > 1 && params[0] == '?' &&
      params.find_first_not_of("0123456789;", 1) == std::string_view::npos)
    return;
  if ((final == 'h' || final == 'l') && (params == "7" || params == "=7")) return;
  if (final == 'h' && (params == "=2" || params == "=3")) return;  // 80x25 text, as the screen
  if ((final == 'h' || final == 'l') && params == "4") {           // insert mode, or replace mode
    im.inserting = final == 'h';
    return;
  }
  // A font of a console's font pages: font 0, the PC's, draws as the screen does; another is said.
  if (final == 'D' && params.size() > 1 && params.back() == ' ' &&
      params.find_first_not_of("0123456789;", 0) == params.size() - 1) {
    Numbers font = Parameters(im, params.substr(0, params.size() - 1), start);
    if (font.count == 2 && font.v[1] > 0 &&
        im.fonts.find("font " + std::to_string(font.v[1])) == std::string::npos)
      im.fonts += std::string(im.fonts.empty() ? "" : ", ") + "font " + std::to_string(font.v[1]);
    return;
  }
  if ((final == 'n' && (params == "5" || params == "6" || params == "=1" || params == "=2")) ||
      (final == 'c' && params.empty())) {
    ++im.terminal_requests;  // asks the terminal for its state or kind: draws nothing
    return;
  }
  // A scroll region: rows top to bottom of the screen. Of the whole screen, or its reset, it
  // scrolls nothing that a picture holds; one over part of it homes the cursor, as a terminal's.
  if (final == 'r' && params.find_first_not_of("0123456789;") == std::string_view::npos) {
    Numbers region = Parameters(im, params, start);
    int top = region.v[0] < 1 ? 1 : region.v[0];
    int bottom = region.v[1] < 1 || region.v[1] > kScreenRows ? kScreenRows : region.v[1];
    if (region.count <= 2 && top <= 1 && bottom == kScreenRows) {
      im.top = 1, im.bottom = kScreenRows;
      return;
    }
    if (region.count <= 2 && top < bottom) {
      RequireUnscrolled(im, start, Shown(seq));
      im.top = top, im.bottom = bottom, im.row = 1, im.column = 1, im.wrapped = false;
      return;
    }
  }
  if (std::string_view("mCABDGHfsuJKtbLM@PST").find(final) == std::string_view::npos ||
      params.find_first_not_of("0123456789;") != std::string_view::npos)
    Fail(im, start, Unsupported(seq, params, final));
  if (final == 'm') {
    ForEachParameter(im, params, start,
                     [&im, start](int v) { ApplySgr(im, v < 0 ? 0 : v, start); });
    if (im.extended)
      Fail(im, start,
           "the colour of " + Shown(seq) + " is cut short: 38 and 48 take 5;N or 2;R;G;B");
    return;
  }
  Numbers p = Parameters(im, params, start);
  if (final == 't') {
    // A drawing program's 24-bit colour of the background (0) or foreground (1): the 16-colour
    // codes it writes beside it stand for the screen.
    if (p.count != 4 || (p.v[0] != 0 && p.v[0] != 1))
      Fail(im, start, Unsupported(seq, params, final));
    ++im.colour_hints;
    return;
  }
  if (final == 'b') {  // the glyph before it, drawn n times more
    if (p.count > 1) Fail(im, start, "a repeat takes one number: " + Shown(seq));
    for (int k = 0; im.last_glyph >= 0 && k < (p.v[0] < 1 ? 1 : p.v[0]); ++k)
      Draw(im, static_cast<uint8_t>(im.last_glyph));
    return;
  }
  im.wrapped = false;  // the cursor moves on its own: no line end stands behind the full row
  MoveOrErase(im, final, p, seq, start);
  im.deepest = std::max(im.deepest, im.row);
}

void LineEnd(Importer& im) {
  if (im.wrapped) {
    int full_row = im.row - 1;
    ++im.line_ends_behind_full_rows;
    if (full_row == im.last_full_row_ended + 2) ++im.full_rows_apart;
    im.last_full_row_ended = full_row;
    im.wrapped = false;
  }
  Down(im);
  im.column = 1;
}

void Run(Importer& im) {
  std::string_view bytes = im.bytes;
  for (; im.at < bytes.size(); ++im.at) {
    uint8_t c = static_cast<uint8_t>(bytes[im.at]);
    if (c == 27) {
      ReadEscape(im);
    } else if (c == 13 && im.at + 1 < bytes.size() && bytes[im.at + 1] == 10) {
      ++im.at;
      LineEnd(im);
    } else if (c == 10) {
      LineEnd(im);
    } else if (c == 13) {
      WrapIfWaiting(im);
      im.column = 1;  // on column 1 behind a wrap: the cursor stays where the wrap put it
    } else if ((c == 7 || c == 8) && !(im.options.clip && CellRow(im) > kPictureRows)) {
      Fail(im, im.at,
           std::string("byte ") + (c == 7 ? "7 would beep" : "8 would step the cursor back") +
               " instead of drawing a glyph");
    } else {  // bytes 7 and 8 too where they are dropped with the rest below row 23

      Draw(im, c);
    }
  }
}

ScreenSource Blank(const std::string& path) {
  ScreenSource source;
  source.path = path;
  for (auto& row : source.cells)
    for (ScreenCell& c : row) c = ScreenCell{' ', 0};
  source.rows = 1;
  return source;
}

// A reading of the file that refuses only what no edge would take: how many rows it reaches
// (-1 when refused), and the evidence of its edge (Importer).
struct Reading {
  int rows = -1;
  long long line_ends_behind_full_rows = 0, rows_continued = 0, full_rows_apart = 0;
};

Reading Read(std::string_view bytes, bool ice, Edge edge) {
  ScreenSource scratch = Blank("");
  Importer im;
  im.bytes = bytes, im.ice = ice, im.edge = edge, im.source = &scratch;
  im.options.clip = true;
  im.options.bright_backgrounds = BrightBackgrounds::kDim;
  try {
    Run(im);
  } catch (const AnsiError&) {
    return {};
  }
  return {im.rows_drawn, im.line_ends_behind_full_rows, im.rows_continued, im.full_rows_apart};
}

// The edge a file was written for; for a writer that waits, why it is taken to be one and how
// many line ends behind full rows that concerns.
struct EdgeDecision {
  Edge edge = Edge::kWrapAtOnce;
  std::string why;
  long long line_ends = 0;
};

// A DOS console wraps at once, and so do most writers. A file with line ends behind full rows
// may come from one that waits. Its record's height tells, where it is one reading's height and
// not the other's. Without it, the file itself: a writer that wraps at once never writes a line
// end behind a full row just to end it, so its full rows run on into the next row without one;
// one that waits ends every row with a line end, and read with a wrap at once, its full rows
// then stand two rows apart, a blank row between, which art hardly ever has.
EdgeDecision EdgeOf(std::string_view bytes, const SauceInfo& sauce) {
  bool ice = sauce.flags & kSauceBrightBackgrounds;
  Reading at_once = Read(bytes, ice, Edge::kWrapAtOnce);
  if (at_once.rows < 0 || at_once.line_ends_behind_full_rows == 0) return {};
  EdgeDecision wait{Edge::kWait, "", at_once.line_ends_behind_full_rows};
  if (sauce.present && sauce.height > 0 && at_once.rows != sauce.height &&
      Read(bytes, ice, Edge::kWait).rows == sauce.height) {
    wait.why = "as the record's height of " + std::to_string(sauce.height) + " rows says";
    return wait;
  }
  if (sauce.present && sauce.height > 0 && at_once.rows == sauce.height) return {};
  if (at_once.rows_continued == 0 && at_once.full_rows_apart >= 2) {
    wait.why = "as every full row ends in one";
    return wait;
  }
  return {};
}

// Marks the picture as one of bright backgrounds where a cell of its keeps one, and takes the
// blink from the cells that blink, since the screen then has none; how many those were.
long long KeepBrightBackgrounds(Importer& im) {
  ScreenSource& source = *im.source;
  bool bright = false;
  for (int row = 0; row < kPictureRows; ++row)
    for (int column = 0; column < kPictureColumns; ++column)
      bright |= (source.cells[row][column].attr & 0x80) && !im.blinks[row][column];
  if (!bright) return 0;
  source.bright_backgrounds = true;
  long long dropped = 0;
  for (int row = 0; row < kPictureRows; ++row)
    for (int column = 0; column < kPictureColumns; ++column) {
      ScreenCell& c = source.cells[row][column];
      if (!(c.attr & 0x80) || !im.blinks[row][column]) continue;
      ++dropped;
      c.attr &= 0x7F;
      if (CellShowsNothing(c.ch, c.attr, true)) c = ScreenCell{' ', 0};
    }
  return dropped;
}

// Whether a record's font name is one of the PC's in code page 437 ("IBM VGA", "IBM EGA43",
// "IBM VGA 437", ...): any other draws other glyphs for the same bytes.
bool IsPcFont(const std::string& font) {
  if (font.compare(0, 4, "IBM ") != 0) return false;
  size_t blank = font.find(' ', 4);
  return blank == std::string::npos || font.substr(blank + 1) == "437";
}

// "1 cell", "2 cells".
std::string Counted(long long n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

}  // namespace

bool CellShowsNothing(uint8_t ch, uint8_t attr, bool bright_backgrounds) {
  bool blank = ch == 0 || ch == ' ' || ch == 255;
  return (attr & BackgroundBits(bright_backgrounds)) == 0 && (blank || (attr & 0x0F) == 0);
}

bool IsAnsiControl(uint8_t byte) {
  return byte == 7 || byte == 8 || byte == 10 || byte == 13 || byte == kEndOfFile || byte == 27;
}

ScreenSource ImportAnsi(const std::string& file, const std::string& path,
                        const ImportOptions& options) {
  SauceInfo sauce;
  std::string_view bytes(file.data(), PictureSize(file, &sauce));
  ScreenSource source = Blank(path);
  Importer im;
  im.bytes = bytes;
  im.path = path;
  im.source = &source;
  im.options = options;
  im.ice = sauce.flags & kSauceBrightBackgrounds;
  if (sauce.present && sauce.data_type == 1 && sauce.width > kPictureColumns)
    Fail(im, file.size() - kSauceSize,
         "the record says the picture is " + std::to_string(sauce.width) +
             " columns wide: at most 80 can be imported");
  EdgeDecision edge = EdgeOf(bytes, sauce);
  im.edge = edge.edge;
  Run(im);
  for (const auto& row : im.below)
    for (const ScreenCell& c : row)
      if (c.ch != ' ' || c.attr != 0) im.clipped_rows = true;
  long long blinks_dropped = KeepBrightBackgrounds(im);
  if (!options.notes) return source;
  std::vector<std::string>& notes = *options.notes;
  if (edge.edge == Edge::kWait)
    notes.push_back(path + ": took the line end behind each of " +
                    Counted(edge.line_ends, "full row") + " as ending that row, " + edge.why +
                    " (a DOS console leaves a blank row under it)");
  if (im.clipped_first_cell)
    notes.push_back(path +
                    ": dropped what stood in column 1 of row 1 (the record's leading blank)");
  if (im.clipped_rows)
    notes.push_back(path +
                    ": dropped what stood below row 23 (rows 24 and 25 belong to the prompts)");
  for (int code : im.dropped_codes)
    notes.push_back(path + ": dropped the " + DroppedLookOf(code)->name + " (ESC[" +
                    std::to_string(code) + "m): a text screen has none");
  if (!im.unknown_codes.empty()) {
    std::string codes;
    for (int code : im.unknown_codes) codes += (codes.empty() ? "" : ", ") + std::to_string(code);
    notes.push_back(path + ": passed over the colour codes " + codes + ", which have no meaning");
  }
  if (im.extended_colours > 0)
    notes.push_back(path + ": took " + Counted(im.extended_colours, "colour") +
                    " of 256 or of 24 bits (ESC[38;...m, ESC[48;...m) as the nearest of the 16");
  if (im.control_strings > 0)
    notes.push_back(path + ": passed over " + Counted(im.control_strings, "device control string") +
                    " (ESC P), which draw nothing");
  if (im.terminal_requests > 0)
    notes.push_back(path + ": passed over " + Counted(im.terminal_requests, "request") +
                    " to the terminal (ESC[5n, ESC[6n, ESC[c), which draw nothing");
  if (im.colour_hints > 0)
    notes.push_back(path + ": passed over " + Counted(im.colour_hints, "24-bit colour hint") +
                    " (ESC[0;R;G;Bt, ESC[1;R;G;Bt); the 16 colours beside them stand");
  if (im.bare_escapes > 0)
    notes.push_back(path + ": passed over " + Counted(im.bare_escapes, "ESC byte") +
                    " that started no sequence");
  if (im.cut_sequence)
    notes.push_back(path + ": passed over the escape sequence that the picture ends in");
  bool ended_by_eof = bytes.size() < file.size() && file[bytes.size()] == char(kEndOfFile);
  if (sauce.present && !ended_by_eof && sauce.file_size > 0 && sauce.file_size != bytes.size())
    notes.push_back(path + ": the record's file size of " + std::to_string(sauce.file_size) +
                    " bytes is stale: took the picture's " + std::to_string(bytes.size()) +
                    " bytes up to the record");
  if (sauce.present && !sauce.font.empty() && !IsPcFont(sauce.font))
    notes.push_back(path + ": the record names the font \"" + sauce.font +
                    "\": the screen shows the PC's code page 437 font");
  if (!im.fonts.empty())
    notes.push_back(path + ": the art asks for " + im.fonts +
                    " (ESC[0;N D): the screen shows the PC's code page 437 font");
  if (im.bright_cells > 0 && options.bright_backgrounds != BrightBackgrounds::kKeep)
    notes.push_back(path + ": drew " + Counted(im.bright_cells, "cell") +
                    " of bright backgrounds on the dim colour" +
                    (options.bright_backgrounds == BrightBackgrounds::kBlink ? ", blinking" : ""));
  if (blinks_dropped > 0)
    notes.push_back(path + ": dropped the blink of " + Counted(blinks_dropped, "cell") +
                    ": a screen of bright backgrounds has no blinking");
  return source;
}
