#include "terminal/waiting_console.h"

#include "terminal/terminal_pacing.h"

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

std::string TooSmallNotice(const std::string& text, int columns, int rows) {
  int length = static_cast<int>(text.size());
  int row = rows / 2 + 1;
  int column = columns > length ? (columns - length) / 2 + 1 : 1;
  return "\x1b[0m\x1b[?25l\x1b[H\x1b[2J\x1b[" + std::to_string(row) + ";" + std::to_string(column) +
         "H" + text;
}
