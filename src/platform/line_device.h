// The plain-text way in (qel.exe --lines): the program talks in whole lines, which the terminal
// edits and echoes itself, and writes text with no colour, no cursor addressing and no animation.
// Two implementations: the real terminal or pipes (terminal/line_terminal.h) and a scripted one for
// tests (headless_lines.h). A line device is the console device too, so that run-time errors,
// Ctrl-Break and the screens drawn to be read out work as in the screen mode.
#pragma once

#include <string>
#include <string_view>

#include "platform/console_device.h"

class LineDevice : public ConsoleDevice {
 public:
  // Writes `text`, UTF-8 with LF line ends, as it stands; the caller has made it safe to show.
  virtual void Write(std::string_view text) = 0;

  // The width in columns that said lines are wrapped to at their blanks, so that the terminal
  // never breaks a word; 0 for none (a pipe, a file, a terminal that tells no size).
  virtual int LineWidth() { return 0; }

  // Waits for the next line typed and returns it without its line end, as the bytes came (the
  // terminal's own editing already applied). False when the input has ended.
  virtual bool ReadLine(std::string& line) = 0;

  // Ends the program when the input ended where an answer was due: nobody can type any more, so
  // it goes as a hang-up does (exit status 129, the temporary files removed).
  [[noreturn]] virtual void InputEnded() = 0;

  // Nothing in the line mode waits for one key or pauses; these keep the console's contract.
  int WaitKey() override;
  void Sleep(unsigned) override {}
  void Beep() override {}
};
