// The runner's own terminal: its modes saved and given back, raw mode while the relay runs, the
// window size passed on, and the visible state a killed program may leave behind reset.
#pragma once

#include <termios.h>

struct SavedTerminal {
  bool saved = false;
  struct termios modes;
};

// Saves the modes of `fd` when it is a terminal.
SavedTerminal SaveTerminal(int fd);

// A terminal whose input is raw (no echo, no line editing, no signals from keys) while the object
// lives, its modes as found given back at the end; nothing for a non-terminal (fd -1 included).
class RawInputHold {
 public:
  explicit RawInputHold(int fd);  // throws when the terminal refuses the modes
  ~RawInputHold();
  RawInputHold(const RawInputHold&) = delete;
  RawInputHold& operator=(const RawInputHold&) = delete;

 private:
  int fd_;
  SavedTerminal found_;
};

// Raw mode on `fd`: bytes pass unchanged both ways, no echo, no signals from keys. Throws.
void MakeTerminalRaw(int fd, const SavedTerminal& saved);

// Gives the saved modes back (a no-op for a non-terminal); false when the terminal is gone.
bool RestoreSavedModes(int fd, const SavedTerminal& saved);

// Default colours and a shown cursor, on a line of its own: what a program ended from outside
// could not do itself. After the line mode (`lines`), which changes neither, and on a dumb
// terminal (TERM=dumb), which would print the sequences as text, the line end alone. Write errors
// are ignored: a terminal that is gone needs no reset. `line_end`: "\r\n" where no terminal
// translates it (a web door's pipes).
void ResetTerminalLook(int fd, bool lines, const char* line_end = "\n");

// Sets the window size of terminal `fd`; false when it refuses.
bool SetWindowSize(int fd, int columns, int rows);

// Copies the window size of terminal `from` to terminal `to`; false when `from` has none.
bool CopyWindowSize(int from, int to);
