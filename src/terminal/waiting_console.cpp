#include "terminal/waiting_console.h"

#include <algorithm>
#include <vector>

#include "terminal/terminal_pacing.h"
#include "terminal/word_wrap.h"

namespace {

std::string Cup(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

int WaitingConsole::WaitKey() {
  Show(true);
  for (;;) {
    TakeOutsideBreak();
    if (break_pending_) {
      break_pending_ = false;
      return kBreakRequest;
    }
    if (!keys_.Empty()) return keys_.Take();
    Pump(kNoDeadline);
  }
}

void WaitingConsole::Sleep(unsigned ms) {
  Show(false);
  int64_t deadline = PauseDeadline(last_deadline_us_, ClockUs(), int64_t{ms} * 1000);
  while (ClockUs() < deadline) Pump(deadline);
  last_deadline_us_ = deadline;
}

// Cleared a row at a time (EL) rather than at once (ED 2), which some terminals move into their
// scrollback: a notice laid out anew at every size change leaves nothing there. Its lines break at
// blanks to fit the width, so that none wraps by itself, and no row below the last is written, so
// that nothing scrolls.
std::string TooSmallNotice(const std::string& text, int columns, int rows) {
  std::vector<std::string> lines;
  std::string wrapped = Wrapped(text, columns);
  for (size_t at = 0, end = 0; end != std::string::npos; at = end + 1) {
    end = wrapped.find('\n', at);
    lines.push_back(wrapped.substr(at, end == std::string::npos ? end : end - at));
  }
  int count = static_cast<int>(lines.size());
  std::string out = "\x1b[0m\x1b[?25l";
  for (int row = 1; row <= std::max(rows, 1); ++row) out += Cup(row, 1) + "\x1b[2K";
  int first = rows > count ? (rows - count) / 2 + 1 : 1;
  for (int i = 0; i < count && (rows <= 0 || first + i <= rows); ++i) {
    int length = static_cast<int>(TextColumns(lines[i]));
    int column = columns > length ? (columns - length) / 2 + 1 : 1;
    out += Cup(first + i, column) + lines[i];
  }
  return out;
}
