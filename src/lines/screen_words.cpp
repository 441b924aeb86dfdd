#include "lines/screen_words.h"

#include "platform/console_device.h"
#include "vga/cp437.h"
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

// What stands for a gap of `gap` blanks after `words`: a new item of a list marked with small
// squares, a table's next column, or a blank.
std::string Separator(const std::string& words, int gap, bool marked) {
  if (marked) return "; ";
  if (gap == 1 || EndsWithPunctuation(words)) return " ";
  return ", ";
}

// Where the word after a dot leader starts ("Vexon ........code": two dots or more leading
// straight to a word), or 0 where `column` starts no leader.
int LeaderEnd(const TextCell* cells, int column, int last_column) {
  int end = column;
  while (end <= last_column && cells[end - 1].ch == '.' && ShowsAWord(cells[end - 1])) ++end;
  bool leads_to_a_word = end <= last_column && ShowsAWord(cells[end - 1]);
  return end - column >= 2 && leads_to_a_word ? end : 0;
}

}  // namespace

std::string RowWords(int row, int first_column, int last_column) {
  const TextCell* cells = Video().cells[row - 1];
  std::string words;
  int gap = 0;          // blanks since the last word's character
  bool marked = false;  // a small square stands in that gap
  for (int column = first_column; column <= last_column; ++column) {
    const TextCell& cell = cells[column - 1];
    if (!ShowsAWord(cell)) {
      ++gap;
      marked = marked || cell.ch == kSmallSquare;
      continue;
    }
    if (!words.empty() && gap > 0) {
      if (int word = LeaderEnd(cells, column, last_column)) {
        words += ": ";  // a label and what it stands for, as a reader says them
        column = word - 1;
        gap = 0;
        marked = false;
        continue;
      }
      words += Separator(words, gap, marked);
    }
    words += Cp437Utf8(cell.ch);
    gap = 0;
    marked = false;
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
