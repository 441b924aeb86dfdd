// A console device for tests: keys come from a script, time is a virtual clock that Sleep moves
// on at once, and the adapter's cells, DAC and cursor registers are there to inspect
// (vga/vga.h). Nothing touches a terminal.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console_device.h"

// Thrown by HeadlessConsole::Exit in place of ending the process.
struct ProgramExit {
  int exit_code;
  std::string report;
};

// Thrown when the program waits for a key and the script has none left.
struct KeysExhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class HeadlessConsole : public ConsoleDevice {
 public:
  // Resets the emulated adapter and installs itself as the console device.
  HeadlessConsole();
  ~HeadlessConsole() override;

  // Scripts key codes exactly as GetKey delivers them; each becomes available at virtual time
  // `at_ms` (0: typed ahead, available at once).
  void Keys(const std::vector<int>& codes, uint64_t at_ms = 0);
  void Key(int code, uint64_t at_ms = 0) { Keys({code}, at_ms); }
  void Text(const std::string& ascii, uint64_t at_ms = 0);  // one code per byte
  // Scripts a Ctrl-Break, pressed at virtual time `at_ms`.
  void Break(uint64_t at_ms = 0);

  uint64_t Now() const { return now_ms_; }  // virtual milliseconds since construction
  size_t KeysLeft() const { return queue_.size(); }
  int Beeps() const { return beeps_; }
  uint64_t Frames() const { return frames_; }  // how often the state would have been shown

  // The glyphs of one screen row (1-25) as UTF-8, and one cell.
  static std::string RowText(int row);
  static uint8_t CharAt(int column, int row);
  static uint8_t AttrAt(int column, int row);

  int WaitKey() override;
  void Sleep(unsigned ms) override;
  bool BreakPending() override;
  void Beep() override { ++beeps_; }
  [[noreturn]] void Exit(int exit_code, const std::string& report) override;

 private:
  struct Scripted {
    int code;  // 0-255, or kBreakRequest
    uint64_t at_ms;
  };
  std::deque<Scripted> queue_;
  uint64_t now_ms_ = 0;
  uint64_t frames_ = 0;
  int beeps_ = 0;
};
