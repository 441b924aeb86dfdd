// The terminal's line discipline: raw mode while the program runs, and the way back. Every way out
// of the program ends in RestoreTerminal, a crash included, so it is safe in a signal handler.
#pragma once

// Saves the modes of the terminal on `fd` (the first time only) and switches it to raw: no echo,
// no line editing, no signal keys, no flow control, no CR/NL translation either way, no output
// post-processing, 8-bit bytes, reads that return as soon as one byte is there. Returns false with
// errno set when the terminal refuses.
bool EnterRawMode(int fd);

// Gives the terminal back: writes "reset colours, show the cursor" to `out_fd` (as far as the
// terminal takes it) and restores the saved modes. Does nothing when raw mode was never entered or
// already left. Uses only async-signal-safe calls. Returns false when the modes could not be
// restored (a terminal that hung up); the caller is on its way out then and has nothing better to
// do. Callers that must be sure the reset arrives send it themselves first.
bool RestoreTerminal(int out_fd);

// The terminal's size in cells; false with errno set when it cannot be had.
bool TerminalSize(int fd, int& columns, int& rows);
