#include "screen_source.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "vga/cp437.h"

namespace {

constexpr const char* kScreenNames[] = {
    "SCR_MENU",     "SCR_MEMBERS", "SCR_BOARDS",   "SCR_CONTACT", "SCR_TITLE",   "SCR_GENERAL1",
    "SCR_GENERAL2", "SCR_PARTS",   "SCR_MUSICIAN", "SCR_ARTIST",  "SCR_DISTRO1", "SCR_DISTRO2",
};

// The parser's state for one file: where it stands and the legend read so far.
struct Parser {
  std::string path;
  std::vector<std::string> lines;
  size_t line = 0;             // index of the line being read
  std::map<long, int> legend;  // attribute of each colour letter (a code point)
};

[[noreturn]] void FailLine(const Parser& p, const std::string& why) {
  throw ScreenSourceError(p.path + ": line " + std::to_string(p.line + 1) + ": " + why);
}

[[noreturn]] void FailCell(const Parser& p, int row, int column, const std::string& why) {
  throw ScreenSourceError(p.path + ": row " + std::to_string(row) + ", column " +
                          std::to_string(column) + ": " + why);
}

std::string Hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, value);
  return buf;
}

// Decodes the next UTF-8 sequence of `s` at `i` and moves `i` behind it; -1 when malformed.
long NextCodePoint(const std::string& s, size_t& i) {
  unsigned char lead = static_cast<unsigned char>(s[i++]);
  int extra = lead < 0x80         ? 0
              : (lead >> 5) == 6  ? 1
              : (lead >> 4) == 14 ? 2
              : (lead >> 3) == 30 ? 3
                                  : -1;
  if (extra < 0) return -1;
  long cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) >> 6) != 2) return -1;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// The text between a row's two bars, or a failure naming `row`.
std::string RowBody(const Parser& p, int row) {
  const std::string& s = p.lines[p.line];
  if (s.size() < 2 || s.front() != '|' || s.back() != '|')
    FailCell(p, row, 1, "a row must start and end with '|'");
  return s.substr(1, s.size() - 2);
}

// `screen NAME`, `backgrounds bright` or `legend LETTER HEX [words]`; blank lines and '#'
// comments are kept as they stand.
void ParseHeaderLine(Parser& p, ScreenSource& src) {
  const std::string& s = p.lines[p.line];
  if (s.empty() || s[0] == '#') {
    src.header += s + "\n";
    return;
  }
  if (s == "backgrounds bright") {
    if (src.bright_backgrounds) FailLine(p, "a second 'backgrounds bright' line");
    src.bright_backgrounds = true;
    return;
  }
  if (s.compare(0, 7, "screen ") == 0) {
    if (src.id >= 0) FailLine(p, "a second 'screen' line");
    for (int id = 0; id < 12; ++id)
      if (s.substr(7) == kScreenNames[id]) src.id = id;
    if (src.id < 0) FailLine(p, "unknown screen '" + s.substr(7) + "'");
    return;
  }
  if (s.compare(0, 7, "legend ") == 0) {
    size_t i = 7;
    long letter = i < s.size() ? NextCodePoint(s, i) : -1;
    if (i + 3 > s.size() || s[i] != ' ' || (s.size() > i + 3 && s[i + 3] != ' '))
      FailLine(p, "a legend line reads 'legend LETTER HEX', e.g. 'legend m 05'");
    if (letter <= ' ' || letter == '|' || letter == 0x7F || (letter >= 0x80 && letter < 0xA1))
      FailLine(p, "a colour letter is a printable character other than blank and '|'");
    std::string shown = s.substr(7, i - 7);
    if (p.legend.count(letter)) FailLine(p, "colour letter '" + shown + "' is defined twice");
    std::string hex = s.substr(i + 1, 2);
    if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
        !std::isxdigit(static_cast<unsigned char>(hex[1])))
      FailLine(p, "an attribute is two hexadecimal digits");
    int attr = static_cast<int>(std::stoul(hex, nullptr, 16));
    p.legend[letter] = attr;
    src.legend_lines.emplace(attr, ScreenSource::LegendLine{static_cast<char32_t>(letter), s});
    return;
  }
  FailLine(p, "expected 'screen', 'backgrounds bright', 'legend', a comment or 'picture'");
}

// One row of the picture: each code point becomes the CP437 byte with that glyph.
void ParsePictureRow(const Parser& p, ScreenSource& src, int row) {
  std::string body = RowBody(p, row);
  int column = 0;
  for (size_t i = 0; i < body.size();) {
    ++column;
    if (column > kPictureColumns) FailCell(p, row, column, "the row is wider than 80 cells");
    long cp = NextCodePoint(body, i);
    if (cp < 0) FailCell(p, row, column, "malformed UTF-8");
    int code = UnicodeToCp437(static_cast<char32_t>(cp));
    if (code < 0) FailCell(p, row, column, "U+" + Hex(cp, 4) + " has no glyph in code page 437");
    // The teletype writer acts on these codes instead of drawing them.
    if (code == 7 || code == 8 || code == 10 || code == 13)
      FailCell(p, row, column,
               "the glyph of code " + std::to_string(code) +
                   " cannot be drawn: the writer takes it as a control code");
    src.cells[row - 1][column - 1].ch = static_cast<uint8_t>(code);
  }
}

// One row of the colour layer: a blank is attribute 0, every other letter comes from the legend.
void ParseColourRow(const Parser& p, ScreenSource& src, int row) {
  std::string body = RowBody(p, row);
  int column = 0;
  for (size_t i = 0; i < body.size();) {
    ++column;
    if (column > kPictureColumns) FailCell(p, row, column, "the colour row is wider than 80 cells");
    size_t from = i;
    long letter = NextCodePoint(body, i);
    if (letter < 0) FailCell(p, row, column, "malformed UTF-8");
    if (letter == ' ') continue;
    auto it = p.legend.find(letter);
    if (it == p.legend.end())
      FailCell(p, row, column,
               "colour letter '" + body.substr(from, i - from) + "' is not in the legend");
    src.cells[row - 1][column - 1].attr = static_cast<uint8_t>(it->second);
  }
}

// Whole-picture rules: the leading blank and a colour under every glyph.
void CheckCells(const Parser& p, const ScreenSource& src) {
  const ScreenCell& lead = src.cells[0][0];
  if (lead.ch != ' ' || lead.attr != 0)
    FailCell(p, 1, 1, "this cell is the record's leading blank: leave it blank and uncoloured");
  for (int row = 1; row <= src.rows; ++row)
    for (int column = 1; column <= kPictureColumns; ++column) {
      const ScreenCell& c = src.cells[row - 1][column - 1];
      if (c.ch != ' ' && c.attr == 0)
        FailCell(p, row, column, "the glyph '" + Cp437Utf8(c.ch) + "' has no colour");
    }
}

}  // namespace

const char* ScreenName(int id) {
  return id >= 0 && id < 12 ? kScreenNames[id] : nullptr;
}

ScreenSource ParseScreenSource(const std::string& text, const std::string& path) {
  Parser p;
  p.path = path;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    p.lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) p.lines.push_back(text.substr(start));
  while (!p.lines.empty() && p.lines.back().empty()) p.lines.pop_back();

  ScreenSource src;
  src.path = path;
  std::memset(src.cells, 0, sizeof src.cells);
  for (auto& row : src.cells)
    for (ScreenCell& c : row) c.ch = ' ';
  for (; p.line < p.lines.size() && p.lines[p.line] != "picture"; ++p.line) {
    if (p.lines[p.line].find('\r') != std::string::npos)
      FailLine(p, "CR in a line: use LF line ends");
    ParseHeaderLine(p, src);
  }
  if (src.id < 0) FailLine(p, "no 'screen' line ahead of the picture");
  if (p.line == p.lines.size()) FailLine(p, "no 'picture' line");
  for (++p.line; p.line < p.lines.size() && p.lines[p.line] != "colours"; ++p.line) {
    if (src.rows == kPictureRows) FailCell(p, kPictureRows + 1, 1, "a picture has at most 23 rows");
    ParsePictureRow(p, src, ++src.rows);
  }
  if (src.rows == 0) FailLine(p, "the picture has no rows");
  if (p.line == p.lines.size()) FailLine(p, "no 'colours' line behind the picture");
  size_t colours_line = p.line;
  int colour_rows = 0;
  for (++p.line; p.line < p.lines.size(); ++p.line) {
    if (colour_rows == src.rows)
      FailLine(p, "more colour rows than the picture's " + std::to_string(src.rows));
    ParseColourRow(p, src, ++colour_rows);
  }
  p.line = colours_line;
  if (colour_rows != src.rows)
    FailLine(p, "the colour layer has " + std::to_string(colour_rows) + " rows, the picture " +
                    std::to_string(src.rows));
  CheckCells(p, src);
  return src;
}

std::string ReadFileBytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw ScreenSourceError(path + ": cannot open: " + std::strerror(errno));
  std::string text;
  // The size, where the file has one, is only a hint that saves the string's regrowth (twice
  // the file at its peak); the read below tells any failure.
  std::error_code no_size;
  uintmax_t size = std::filesystem::file_size(path, no_size);
  if (!no_size && size < text.max_size()) text.reserve(static_cast<size_t>(size));
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool failed = std::ferror(f) != 0;
  int saved = errno;
  if (std::fclose(f) != 0 && !failed)
    throw ScreenSourceError(path + ": cannot close: " + std::strerror(errno));
  if (failed) throw ScreenSourceError(path + ": cannot read: " + std::strerror(saved));
  return text;
}

ScreenSource ReadScreenSource(const std::string& path) {
  return ParseScreenSource(ReadFileBytes(path), path);
}
