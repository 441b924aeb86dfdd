// A line device for tests: the lines typed come from a script, what the program writes is kept,
// and the end of the script is the end of the input. Nothing touches a terminal.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/headless_console.h"
#include "platform/line_device.h"

class HeadlessLines : public LineDevice {
 public:
  // Holds a blank adapter of its own and installs itself as the console device.
  HeadlessLines();
  ~HeadlessLines() override;

  void Lines(const std::vector<std::string>& lines);  // typed ahead, in order
  void Break() { break_pending_ = true; }             // Ctrl-Break, acted on at the next check

  const std::string& Output() const { return output_; }
  size_t LinesLeft() const { return script_.size(); }

  void Write(std::string_view text) override { output_.append(text); }
  bool ReadLine(std::string& line) override;
  [[noreturn]] void InputEnded() override;
  bool BreakPending() override { return break_pending_; }
  // Throws ProgramExit (headless_console.h) with the report as the program made it, in place of
  // ending the process; the output keeps it as the real device writes it (terminal/line_report.h).
  [[noreturn]] void Exit(int exit_code, const std::string& report) override;

 private:
  std::deque<std::string> script_;
  std::string output_;
  bool break_pending_ = false;
};
