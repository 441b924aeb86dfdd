#include "ansi_import.h"

#include <algorithm>
#include <vector>

#include "ansi_sauce.h"

namespace {

// Rows below the picture are counted on only this far: cursor moves and line ends past it stay
// there, so no count of them overflows (a row there can only hold cells that show nothing).
constexpr int kRowLimit = 9999;
// Error messages quote at most this many bytes of an offending sequence.
constexpr size_t kQuoteLimit = 24;

// A row number moved to: never below 1, never past kRowLimit.
int BoundRow(long long row) {
  return row < 1 ? 1 : row > kRowLimit ? kRowLimit : int(row);
}

// The importer's state: where it reads, where the cursor stands and the colour being drawn.
struct Importer {
  const std::string* bytes;
  std::string path;
  size_t at = 0;   // offset of the byte being read
  int row = 1;     // 1 and up; rows beyond 23 may hold only cells that show nothing
  int column = 1;  // 1-81; 81 waits behind a full row for the wrap
  int fg = 7;      // 0-7, without the bold bit
  bool bold = false;
  bool blink = false;
  int bg = 0;                           // 0-7
  int saved_row = 1, saved_column = 1;  // ESC[s
  ScreenSource* source;
  ImportOptions options;
  bool clipped_first_cell = false, clipped_rows = false;
};

[[noreturn]] void Fail(const Importer& im, size_t offset, const std::string& why) {
  int row = im.row, column = im.column;
  if (column > kPictureColumns) ++row, column = 1;  // the cell the next glyph would take
  throw AnsiError(im.path + ": byte " + std::to_string(offset) + ", row " + std::to_string(row) +
                  ", column " + std::to_string(column) + ": " + why);
}

uint8_t Attribute(const Importer& im) {
  return static_cast<uint8_t>((im.blink ? 0x80 : 0) | im.bg << 4 | (im.bold ? 8 : 0) | im.fg);
}

void WrapIfWaiting(Importer& im) {
  if (im.column > kPictureColumns) im.row = BoundRow(im.row + 1), im.column = 1;
}

// Puts one cell of the picture. A cell that shows nothing may lie anywhere; one that shows
// something must fit the record: not on the leading blank, not below row 23. With clipping on,
// such a cell is dropped and noted instead of refused.
void SetCell(Importer& im, int row, int column, uint8_t ch, uint8_t attr, size_t offset) {
  if (ch == 0) ch = ' ';  // the same empty glyph; a source writes both as a blank
  if (CellShowsNothing(ch, attr)) {
    if (row <= kPictureRows) im.source->cells[row - 1][column - 1] = ScreenCell{' ', 0};
    return;
  }
  if (row > kPictureRows) {
    if (!im.options.clip)
      Fail(im, offset, "the picture is taller than 23 rows: rows 24 and 25 belong to the prompts");
    im.clipped_rows = true;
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
  im.source->cells[row - 1][column - 1] = ScreenCell{ch, attr};
  if (row > im.source->rows) im.source->rows = row;
}

void Draw(Importer& im, uint8_t ch) {
  WrapIfWaiting(im);
  SetCell(im, im.row, im.column, ch, Attribute(im), im.at);
  ++im.column;
}

// Applies one SGR parameter; `start` is the offset of the sequence, for messages.
void ApplySgr(Importer& im, int p, size_t start) {
  if (p == 0) {
    im.fg = 7, im.bg = 0, im.bold = false, im.blink = false;
  } else if (p == 1) {
    im.bold = true;
  } else if (p == 5) {
    im.blink = true;
  } else if (p == 22) {
    im.bold = false;
  } else if (p == 25) {
    im.blink = false;
  } else if (p >= 30 && p <= 37) {
    im.fg = kAnsiColourOrder[p - 30];
  } else if (p == 39) {
    im.fg = 7;
  } else if (p >= 40 && p <= 47) {
    im.bg = kAnsiColourOrder[p - 40];
  } else if (p == 49) {
    im.bg = 0;
  } else {
    Fail(im, start,
         "colour code " + std::to_string(p) +
             " is not supported (0, 1, 5, 22, 25, 30-37, 39, 40-47 and 49 are)");
  }
}

// The sequence as it stands in the file, ESC spelt out, other controls as their codes; a long one
// cut to its first bytes and "...".
std::string Shown(const std::string& seq) {
  std::string out = "ESC";
  for (size_t i = 1; i < seq.size() && i < kQuoteLimit; ++i) {
    unsigned char c = static_cast<unsigned char>(seq[i]);
    out +=
        c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "<" + std::to_string(c) + ">";
  }
  if (seq.size() > kQuoteLimit) out += "...";
  return out;
}

// The numbers of a CSI sequence's parameters; -1 for one left out.
std::vector<int> Parameters(Importer& im, const std::string& params, size_t start) {
  std::vector<int> values;
  size_t from = 0;
  for (;;) {
    size_t semi = params.find(';', from);
    std::string digits = params.substr(from, semi == std::string::npos ? semi : semi - from);
    size_t first = digits.find_first_not_of('0');  // leading zeros: ESC[00001C moves by 1
    digits = first == std::string::npos ? (digits.empty() ? "" : "0") : digits.substr(first);
    if (digits.size() > 4)
      Fail(im, start,
           "the number " + digits.substr(0, 8) + (digits.size() > 8 ? "..." : "") +
               " is out of range");
    values.push_back(digits.empty() ? -1 : std::stoi(digits));
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
  return values;
}

// The cursor moves and erases of ANSI art. A cursor waiting behind a full row (column 81)
// stands on column 80 for a move, as on a terminal.
void MoveOrErase(Importer& im, char final, const std::vector<int>& v, const std::string& seq,
                 size_t start) {
  int n = v[0] < 1 ? 1 : v[0];
  int column = im.column > kPictureColumns ? kPictureColumns : im.column;
  switch (final) {
    case 'A':
      im.row = im.row - n < 1 ? 1 : im.row - n;
      im.column = column;
      return;
    case 'B':
      im.row = BoundRow(static_cast<long long>(im.row) + n);
      im.column = column;
      return;
    case 'D':
      im.column = column - n < 1 ? 1 : column - n;
      return;
    case 'H':
    case 'f': {
      int col = v.size() > 1 && v[1] > 0 ? v[1] : 1;
      if (v.size() > 2 || col > kPictureColumns)
        Fail(im, start, Shown(seq) + " moves past column 80: the picture is wider than 80 columns");
      im.row = BoundRow(n);
      im.column = col;
      return;
    }
    case 's':
      im.saved_row = im.row;
      im.saved_column = im.column;
      return;
    case 'u':
      im.row = im.saved_row;
      im.column = im.saved_column;
      return;
    case 'J':  // only the whole screen: what the art draws afterwards is the picture
      if (v[0] != 2 && !(v[0] <= 0 && im.row == 1 && im.column == 1))
        Fail(im, start,
             "the sequence " + Shown(seq) + " erases part of the screen: only ESC[2J is supported");
      for (auto& row : im.source->cells)
        for (ScreenCell& c : row) c = ScreenCell{' ', 0};
      im.source->rows = 1;
      im.row = im.column = 1;
      return;
    case 'K':  // to the end of the row, in the current background
      if (v[0] > 0)
        Fail(im, start,
             "the sequence " + Shown(seq) + " is not supported: only ESC[K erases a row");
      for (int c = column; c <= kPictureColumns; ++c)
        SetCell(im, im.row, c, ' ', static_cast<uint8_t>(Attribute(im) & 0xF0), start);
      return;
  }
}

// One escape sequence at im.at (the ESC); leaves im.at on its last byte.
void ReadEscape(Importer& im) {
  const std::string& b = *im.bytes;
  size_t start = im.at;
  if (start + 1 >= b.size() || b[start + 1] != '[')
    Fail(im, start, "a bare ESC: only ESC[ sequences can be imported");
  size_t i = start + 2;
  while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x3F) ++i;  // parameter and intermediate bytes
  if (i >= b.size() || b[i] < 0x40 || b[i] > 0x7E)
    Fail(im, start,
         "the sequence " + Shown(b.substr(start, std::min(i - start, kQuoteLimit + 1))) +
             " is not terminated");
  std::string seq = b.substr(start, i + 1 - start);
  std::string params = b.substr(start + 2, i - start - 2);
  char final = b[i];
  im.at = i;
  // Private modes (ESC[?7h line wrap, ESC[?25l cursor) that editors put around art draw nothing,
  // nor does the line-wrap mode, plain or as a DOS console mode set (ESC[7h, ESC[=7h, and their
  // resets), which opens the files of some editors: this importer always wraps behind column 80.
  if ((final == 'h' || final == 'l') && params.size() > 1 && params[0] == '?' &&
      params.find_first_not_of("0123456789;", 1) == std::string::npos)
    return;
  if ((final == 'h' || final == 'l') && (params == "7" || params == "=7")) return;
  if (std::string("mCABDHfsuJK").find(final) == std::string::npos ||
      params.find_first_not_of("0123456789;") != std::string::npos)
    Fail(im, start,
         "the sequence " + Shown(seq) +
             " is not supported: colours (ESC[...m), cursor moves (ESC[nA, B, C, D, H, f, s, u) "
             "and erases (ESC[2J, ESC[K) are");
  std::vector<int> values = Parameters(im, params, start);
  if (final == 'm') {
    for (int v : values) ApplySgr(im, v < 0 ? 0 : v, start);
    return;
  }
  if (final != 'C') return MoveOrErase(im, final, values, seq, start);
  if (values.size() != 1) Fail(im, start, "cursor forward takes one number: " + Shown(seq));
  int n = values[0] < 1 ? 1 : values[0];
  WrapIfWaiting(im);
  if (im.column + n > kPictureColumns + 1)
    Fail(im, start, Shown(seq) + " moves past column 80: the picture is wider than 80 columns");
  im.column += n;
}

void LineEnd(Importer& im) {
  im.row = BoundRow(im.row + 1);
  im.column = 1;
}

}  // namespace

bool CellShowsNothing(uint8_t ch, uint8_t attr) {
  bool blank = ch == 0 || ch == ' ' || ch == 255;
  return (attr & 0x70) == 0 && (blank || (attr & 0x0F) == 0);
}

bool IsAnsiControl(uint8_t byte) {
  return byte == 7 || byte == 8 || byte == 10 || byte == 13 || byte == kEndOfFile || byte == 27;
}

ScreenSource ImportAnsi(const std::string& file, const std::string& path,
                        const ImportOptions& options) {
  SauceInfo sauce;
  std::string bytes = StripSauce(file, &sauce);
  ScreenSource source;
  source.path = path;
  for (auto& row : source.cells)
    for (ScreenCell& c : row) c = ScreenCell{' ', 0};
  source.rows = 1;
  Importer im;
  im.bytes = &bytes;
  im.path = path;
  im.source = &source;
  im.options = options;
  if (sauce.present && sauce.data_type == 1 && sauce.width > kPictureColumns)
    Fail(im, file.size() - kSauceSize,
         "the record says the picture is " + std::to_string(sauce.width) +
             " columns wide: at most 80 can be imported");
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
      im.column = 1;
    } else if (c == 7 || c == 8) {
      Fail(im, im.at,
           std::string("byte ") + (c == 7 ? "7 would beep" : "8 would step the cursor back") +
               " instead of drawing a glyph");
    } else {
      Draw(im, c);
    }
  }
  if (options.notes && im.clipped_first_cell)
    options.notes->push_back(
        path + ": dropped what stood in column 1 of row 1 (the record's leading blank)");
  if (options.notes && im.clipped_rows)
    options.notes->push_back(
        path + ": dropped what stood below row 23 (rows 24 and 25 belong to the prompts)");
  return source;
}
