// The line device of a real terminal, or of pipes and files: lines are read as the terminal's own
// line editing hands them over (it is put into line mode: canonical input with echo, so a screen
// reader's review keys and the terminal's editing keys work), text is written as it stands. No
// colour, no cursor addressing, no escape sequence at all.
//
// Exit statuses besides the program's own: 1 when it cannot be set up (or, not asked for by
// --lines, input or output is not a terminal); 129 on hang-up or when the input ends where an
// answer is due; 143 on SIGTERM. Ctrl-C acts as Ctrl-Break (255). The terminal's modes are given
// back on every way out.
#pragma once

#include <memory>

#include "platform/line_device.h"

// Whether TERM names a dumb terminal: one that cannot place the cursor, where only the line mode
// can be used.
bool TerminalIsDumb();

// Opens the line device on standard input and output. `asked`: the line mode was asked for with
// --lines, and input and output may be anything; otherwise (a dumb terminal) both must be
// terminals, as for the screen mode: a one-line error on stderr and exit status 1.
std::unique_ptr<LineDevice> OpenLineTerminal(bool asked);
