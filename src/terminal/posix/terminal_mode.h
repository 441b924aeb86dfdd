// The terminal's line discipline: raw mode (or line mode) while the program runs, and the way back.
// Every way out of the program ends in RestoreTerminal, a crash included, so it is safe in a signal
// handler.
#pragma once

#include <string>

// Saves the modes of the terminal on `fd` (the first time only) and switches it to raw: no echo,
// no line editing, no signal keys, no flow control, no CR/NL translation either way, no output
// post-processing, 8-bit bytes, reads that return as soon as one byte is there. Returns false with
// errno set when the terminal refuses.
bool EnterRawMode(int fd);

// Saves the modes of the terminal on `fd` (the first time only) and switches it to line mode for
// the plain-text way in: the terminal edits a line and echoes it (canonical input), Ctrl-C and
// Ctrl-Z send their signals, CR becomes NL on input and NL becomes CR NL on output, an erase takes
// back a whole UTF-8 character. Returns false with errno set when the terminal refuses.
bool EnterLineMode(int fd);

// Gives the terminal back: after raw mode, writes "reset colours, show the cursor" to `out_fd`
// (as far as the terminal takes it; line mode sends no escape sequence) and restores the saved
// modes. Does nothing when raw mode was never entered or already left. Uses only async-signal-safe
// calls. Returns false when the modes could not be restored (a terminal that hung up); the caller
// is on its way out then and has nothing better to do. Callers that must be sure the reset arrives
// send it themselves first.
bool RestoreTerminal(int out_fd);

// The request to resize the text area to `columns` x `rows` (CSI 8 ; rows ; columns t), which
// xterm-like terminals that allow it (PuTTY, rxvt-unicode, xterm with its window ops allowed)
// honour and others ignore.
std::string ResizeRequest(int columns, int rows);

// Has RestoreTerminal send a resize request back to `columns` x `rows` after the reset: the
// terminal was asked for another size at start.
void GiveSizeBackAtEnd(int columns, int rows);

// Whether the terminal is in raw mode for the screens, where escape sequences may be sent; false
// in line mode and once given back. Async-signal-safe.
bool InScreenMode();

// The terminal's size in cells; false with errno set when it cannot be had.
bool TerminalSize(int fd, int& columns, int& rows);
