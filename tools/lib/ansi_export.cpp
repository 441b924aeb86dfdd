#include "ansi_export.h"

#include "ansi_import.h"
#include "ansi_sauce.h"
#include "console/console.h"
#include "platform/headless_console.h"
#include "vga/cp437.h"

namespace {

// ESC[0;...m for `attr`: after the reset only what differs from light grey on black. On a
// screen of bright backgrounds the top bit is written as blink too, which the record's iCE flag
// makes the bright background.
std::string Sgr(uint8_t attr) {
  std::string s = "\x1b[0";
  if (attr & 0x08) s += ";1";
  if (attr & 0x80) s += ";5";
  if ((attr & 0x07) != 7) s += ";3" + std::to_string(kAnsiColourOrder[attr & 0x07]);
  if (attr & 0x70) s += ";4" + std::to_string(kAnsiColourOrder[(attr >> 4) & 0x07]);
  return s + "m";
}

bool ShowsNothing(const ScreenImage& image, int row, int column) {
  const ScreenCell& c = image.cells[row - 1][column - 1];
  return CellShowsNothing(c.ch, c.attr, image.bright_backgrounds);
}

// The last column of `row` (1-23) that shows something, 0 when none does.
int LastShown(const ScreenImage& image, int row) {
  for (int column = kImageColumns; column >= 1; --column)
    if (!ShowsNothing(image, row, column)) return column;
  return 0;
}

}  // namespace

ScreenImage DrawnScreen(const ScreenRecord& record) {
  HeadlessConsole console;
  CurrentAttr = 0;
  DrawScreen(record);
  ScreenImage image;
  image.bright_backgrounds = Video().bright_backgrounds;
  for (int row = 1; row <= kImageRows; ++row)
    for (int column = 1; column <= kImageColumns; ++column)
      image.cells[row - 1][column - 1] = {HeadlessConsole::CharAt(column, row),
                                          HeadlessConsole::AttrAt(column, row)};
  return image;
}

std::string BinaryImage(const ScreenImage& image) {
  std::string out;
  out.reserve(kImageRows * kImageColumns * 2);
  for (const auto& row : image.cells)
    for (const ScreenCell& c : row) {
      out += static_cast<char>(c.ch);
      out += static_cast<char>(c.attr);
    }
  return out;
}

std::string AnsiImage(const ScreenImage& image, const std::string& title, const std::string& path,
                      std::vector<std::string>* notes) {
  uint8_t background = BackgroundBits(image.bright_backgrounds);
  int rows = 0;
  for (int row = 1; row <= kPictureRows; ++row)
    if (LastShown(image, row) > 0) rows = row;
  std::string out = "\x1b[0m";
  uint8_t current = 0x07;  // light grey on black after the reset
  std::string tabs;        // where glyph 9 stands
  for (int row = 1; row <= rows; ++row) {
    int last = LastShown(image, row);
    for (int column = 1; column <= last; ++column) {
      const ScreenCell& c = image.cells[row - 1][column - 1];
      if (ShowsNothing(image, row, column)) {
        // Any colour on black draws a blank the same way: the next shown cell's when it is on
        // black, so that no code follows the blanks.
        if (current & background) {
          int next = column;
          while (ShowsNothing(image, row, next)) ++next;  // `last` shows
          uint8_t attr = image.cells[row - 1][next - 1].attr;
          out += Sgr(current = (attr & background) ? 0x07 : attr);
        }
        out += ' ';
        continue;
      }
      if (IsAnsiControl(c.ch))
        throw AnsiError(path + ": row " + std::to_string(row) + ", column " +
                        std::to_string(column) + ": glyph " + std::to_string(c.ch) +
                        " cannot stand in an ANSI file: readers take the byte as a control");
      if (c.ch == kTabGlyph)
        tabs += (tabs.empty() ? "" : ", ") + std::string("row ") + std::to_string(row) +
                " column " + std::to_string(column);
      if (c.attr != current) out += Sgr(current = c.attr);
      out += static_cast<char>(c.ch);
    }
    if (last < kImageColumns)
      out += "\r\n";
    else if (row < rows)
      out += "\x1b[" + std::to_string(row + 1) + ";1H";
  }
  out += "\x1b[0m";
  uint32_t size = static_cast<uint32_t>(out.size());
  out += static_cast<char>(kEndOfFile);
  if (notes && !tabs.empty())
    notes->push_back(path + ": glyph 9 (" + Cp437Utf8(kTabGlyph) + ") at " + tabs +
                     " is written as byte 9, which most viewers take as a tab: qelpack reads it "
                     "back as the glyph, and the screen shows it so");
  std::string record = SauceRecord(title, size, 1, 1, kImageColumns, rows);
  if (image.bright_backgrounds) MarkSauceBrightBackgrounds(record);
  return out + record;
}
