#include "console/console.h"

#include <cstring>

#include "platform/console_device.h"
#include "vga/vga.h"

uint8_t CurrentAttr = 0x07;
uint8_t LastKey = 0;

namespace {

void CheckBreak() {
  if (Device().BreakPending()) BreakProgram();
}

void ScrollUp() {
  TextScreen& v = Video();
  std::memmove(&v.cells[0][0], &v.cells[1][0], sizeof(v.cells[0]) * (kScreenRows - 1));
  for (auto& cell : v.cells[kScreenRows - 1]) cell = TextCell{' ', CurrentAttr};
}

void LineFeed() {
  TextScreen& v = Video();
  if (v.cursor_row == kScreenRows)
    ScrollUp();
  else
    ++v.cursor_row;
}

}  // namespace

// Ctrl-Break is acted on at the next key read or output.
void BreakProgram() {
  ExitProgram(255, "^C\r\n");
}

void ClearScreen() {
  TextScreen& v = Video();
  for (auto& row : v.cells)
    for (auto& cell : row) cell = TextCell{' ', CurrentAttr};
  v.cursor_column = 1;
  v.cursor_row = 1;
}

void MoveCursor(int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  Video().cursor_column = static_cast<uint8_t>(column);
  Video().cursor_row = static_cast<uint8_t>(row);
}

uint8_t CursorColumn() {
  return Video().cursor_column;
}
uint8_t CursorRow() {
  return Video().cursor_row;
}

void PutChar(uint8_t ch) {
  CheckBreak();
  TextScreen& v = Video();
  switch (ch) {
    case 13:
      v.cursor_column = 1;
      return;
    case 10:
      LineFeed();
      return;
    case 8:
      if (v.cursor_column > 1) --v.cursor_column;
      return;
    case 7:
      Device().Beep();
      return;
    default:
      v.cells[v.cursor_row - 1][v.cursor_column - 1] = TextCell{ch, CurrentAttr};
      if (v.cursor_column < kScreenColumns) {
        ++v.cursor_column;
      } else {
        v.cursor_column = 1;
        LineFeed();
      }
  }
}

void PutText(std::string_view text) {
  for (char c : text) PutChar(static_cast<uint8_t>(c));
}

void SetTextColor(uint8_t c) {
  uint8_t f = c <= 15 ? c : static_cast<uint8_t>((c & 15) | 0x80);
  CurrentAttr = static_cast<uint8_t>((CurrentAttr & 0x70) | f);
}

void SetTextBackground(uint8_t c) {
  CurrentAttr = static_cast<uint8_t>((CurrentAttr & 0x8F) | ((c & 7) << 4));
}

uint8_t GetKey() {
  int code = Device().WaitKey();
  if (code == kBreakRequest) BreakProgram();
  return static_cast<uint8_t>(code);
}

void Pause(unsigned ms) {
  Device().Sleep(ms);
}
