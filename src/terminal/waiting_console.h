// What the terminal's console and the Windows console share: the keys typed ahead, a pending
// Ctrl-Break, and pauses chained on the clock. Each console says how it shows the adapter, how it
// waits for what comes in, and where a Ctrl-Break from outside the key stream is noted.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console_device.h"
#include "terminal/type_ahead.h"

constexpr int64_t kNoDeadline = -1;

class WaitingConsole : public ConsoleDevice {
 public:
  int WaitKey() override;
  void Sleep(unsigned ms) override;

 protected:
  // Shows the adapter's state; `key_wait`: in WaitKey, where it stands until a key comes.
  virtual void Show(bool key_wait) = 0;
  // Waits until something comes in or the deadline passes (kNoDeadline: none) and takes it: keys
  // into keys_, a typed Ctrl-Break into break_pending_.
  virtual void Pump(int64_t deadline_us) = 0;
  // Takes a Ctrl-Break that came from outside the key stream (a signal, a console event) into
  // break_pending_.
  virtual void TakeOutsideBreak() = 0;
  // Microseconds on a clock that never goes back.
  virtual int64_t ClockUs() const = 0;

  TypeAhead keys_;              // decoded key codes, oldest first
  bool break_pending_ = false;  // Ctrl-Break typed or signalled, not yet acted on

 private:
  int64_t last_deadline_us_ = 0;  // where the last Sleep ended, for chaining pauses
};

// The notice in place of the screen while the terminal or window is smaller than 80x25: `text`
// in default colours, broken at blanks to fit and centred on a cleared `columns` x `rows`
// terminal, the cursor hidden.
std::string TooSmallNotice(const std::string& text, int columns, int rows);
