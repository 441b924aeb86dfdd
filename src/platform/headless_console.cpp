#include "platform/headless_console.h"

#include <algorithm>

#include "vga/cp437.h"
#include "vga/vga.h"

HeadlessConsole::HeadlessConsole() {
  SetDevice(this);
}

HeadlessConsole::~HeadlessConsole() {
  SetDevice(nullptr);
}

void HeadlessConsole::Keys(const std::vector<int>& codes, uint64_t at_ms) {
  for (int code : codes) queue_.push_back(Scripted{code & 0xFF, at_ms});
}

void HeadlessConsole::Text(const std::string& ascii, uint64_t at_ms) {
  for (unsigned char c : ascii) queue_.push_back(Scripted{c, at_ms});
}

void HeadlessConsole::Break(uint64_t at_ms) {
  queue_.push_back(Scripted{kBreakRequest, at_ms});
}

bool HeadlessConsole::BreakPending() {
  return std::any_of(queue_.begin(), queue_.end(), [this](const Scripted& s) {
    return s.code == kBreakRequest && s.at_ms <= now_ms_;
  });
}

int HeadlessConsole::WaitKey() {
  ++frames_;
  if (BreakPending()) {
    queue_.erase(std::find_if(queue_.begin(), queue_.end(),
                              [](const Scripted& s) { return s.code == kBreakRequest; }));
    return kBreakRequest;
  }
  if (queue_.empty()) {
    const TextScreen& v = Adapter().Text();
    throw KeysExhausted("headless console: the script ran out of keys at " +
                        std::to_string(now_ms_) + " ms, cursor at column " +
                        std::to_string(v.cursor_column) + ", row " + std::to_string(v.cursor_row));
  }
  Scripted next = queue_.front();
  queue_.pop_front();
  if (next.code == kBreakRequest) {  // a break scripted for later: idle until it is pressed
    now_ms_ = std::max(now_ms_, next.at_ms);
    return kBreakRequest;
  }
  now_ms_ = std::max(now_ms_, next.at_ms);  // idle until the key is typed
  return next.code;
}

void HeadlessConsole::Sleep(unsigned ms) {
  ++frames_;
  now_ms_ += ms;
}

void HeadlessConsole::Exit(int exit_code, const std::string& report) {
  throw ProgramExit{exit_code, report};
}

std::string HeadlessConsole::RowText(int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column)
    text += Cp437Utf8(Video().cells[row - 1][column - 1].ch);
  return text;
}

uint8_t HeadlessConsole::CharAt(int column, int row) {
  return Video().cells[row - 1][column - 1].ch;
}

uint8_t HeadlessConsole::AttrAt(int column, int row) {
  return Video().cells[row - 1][column - 1].attr;
}
