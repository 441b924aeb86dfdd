#include "lines/screen_words.h"

#include "terminal/cp437.h"
#include "vga/vga.h"

namespace {

constexpr uint8_t kFillerDot = 250;
constexpr uint8_t kSmallSquare = 254;

// Shades (176-178), box lines (179-218), blocks and half blocks (219-223).
bool IsArt(uint8_t ch) {
  return (ch >= 176 && ch <= 223) || ch == kSmallSquare || ch == kFillerDot;
}

bool ShowsAWord(const TextCell& cell) {
  bool invisible = (cell.attr & 0x0F) == ((cell.attr >> 4) & 0x07);
  return !invisible && !IsArt(cell.ch) && Cp437ToUnicode(cell.ch) != U' ' &&
         Cp437ToUnicode(cell.ch) != U'\u00A0';
}

bool EndsWithPunctuation(const std::string& text) {
  return !text.empty() && std::string(".,:;!?").find(text.back()) != std::string::npos;
}

}  // namespace

std::string RowWords(int row, int first_column, int last_column) {
  std::string words;
  int gap = 0;  // blanks since the last word's character
  for (int column = first_column; column <= last_column; ++column) {
    const TextCell& cell = Video().cells[row - 1][column - 1];
    if (!ShowsAWord(cell)) {
      ++gap;
      continue;
    }
    if (!words.empty() && gap == 1) words += ' ';
    if (!words.empty() && gap > 1) words += EndsWithPunctuation(words) ? " " : ", ";
    words += Cp437Utf8(cell.ch);
    gap = 0;
  }
  return words;
}

std::vector<std::string> ScreenWords(int first_row, int last_row) {
  std::vector<std::string> lines;
  bool parted = false;  // a row without words came since the last line
  for (int row = first_row; row <= last_row; ++row) {
    std::string words = RowWords(row, 1, kScreenColumns);
    if (words.empty()) {
      parted = true;
      continue;
    }
    if (parted && !lines.empty()) lines.push_back("");
    lines.push_back(words);
    parted = false;
  }
  return lines;
}
