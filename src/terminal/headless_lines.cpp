/*
 * Serves queued lines as input and gathers output in memory; both endings record their text before
 * they throw.
 */
#include "terminal/headless_lines.h"

#include "terminal/line_report.h"
#include "vga/vga.h"

HeadlessLines::HeadlessLines() {
  SetDevice(this);
}

HeadlessLines::~HeadlessLines() {
  // Clears whichever device is installed, so two instances must not overlap.
  SetDevice(nullptr);
}

void HeadlessLines::Lines(const std::vector<std::string>& lines) {
  script_.insert(script_.end(), lines.begin(), lines.end());
}

// Once the script is empty, `line` keeps its old contents.
bool HeadlessLines::ReadLine(std::string& line) {
  if (script_.empty()) return false;
  line = script_.front();
  script_.pop_front();
  return true;
}

void HeadlessLines::Exit(int exit_code, const std::string& report) {
  output_ += LineReport(exit_code, report);
  throw ProgramExit{exit_code, report};
}

// 129 is 128 + 1, SIGHUP's number.
void HeadlessLines::InputEnded() {
  output_ += kInputEndedWords;
  throw ProgramExit{129, ""};
}  // as the terminal's hang-up
