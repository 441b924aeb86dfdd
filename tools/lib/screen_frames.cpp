#include "screen_frames.h"

#include <string>

namespace {

// The CP437 box lines of one frame style.
struct FrameGlyphs {
  uint8_t top_left, top_right, bottom_left, bottom_right, side;
};

constexpr FrameGlyphs kStyles[] = {
    {0xC9, 0xBB, 0xC8, 0xBC, 0xBA},  // double: ╔ ╗ ╚ ╝ ║
    {0xDA, 0xBF, 0xC0, 0xD9, 0xB3},  // single: ┌ ┐ └ ┘ │
};

constexpr int kRows = kPictureRows, kColumns = kPictureColumns;

uint8_t At(const ScreenSource& source, int row, int column) {  // 0-based
  return source.cells[row][column].ch;
}

// Follows the frame whose top-left corner is at (row, left); true when it closes, else `problem`
// names the first cell that breaks it.
bool Closes(const ScreenSource& source, const FrameGlyphs& g, int row, int left,
            LayoutProblem& problem) {
  auto fail = [&](int r, int c, const std::string& what) {
    problem = {r + 1, c + 1,
               "the frame from row " + std::to_string(row + 1) + ", column " +
                   std::to_string(left + 1) + " does not close: " + what};
    return false;
  };
  int right = left + 1;
  while (right < kColumns && At(source, row, right) != g.top_right) ++right;
  if (right == kColumns) return fail(row, left, "no top-right corner on its row");
  for (int r = row + 1; r < kRows; ++r) {
    uint8_t l = At(source, r, left), rr = At(source, r, right);
    if (l == g.bottom_left) {
      if (rr != g.bottom_right)
        return fail(r, right, "its bottom-right corner is not below the top-right one");
      return true;
    }
    if (l != g.side) return fail(r, left, "its left side breaks off");
    if (rr != g.side) return fail(r, right, "its right side breaks off");
  }
  return fail(kRows - 1, left, "no bottom-left corner below it");
}

}  // namespace

std::vector<LayoutProblem> OpenFrames(const ScreenSource& source) {
  std::vector<LayoutProblem> problems;
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column)
      for (const FrameGlyphs& g : kStyles) {
        LayoutProblem problem;
        if (At(source, row, column) == g.top_left && !Closes(source, g, row, column, problem))
          problems.push_back(problem);
      }
  return problems;
}
