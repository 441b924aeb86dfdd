// The Windows console's modes while the program runs, and the way back: the input and output
// modes, both code pages, the cursor's shape and visibility, the colours, the timer resolution.
// Every way out of the program ends in RestoreConsole, a crash included, from whichever thread it
// runs on.
#pragma once

#include "platform/windows_api.h"

enum class ConsoleSetUp {
  kSequences,  // the console takes virtual terminal sequences: the frame renderer's output
  kCells,      // it does not (before Windows 10), or shows them as text (wine): cell output
  kNoConsole,  // standard input or output is not a console (redirected)
  kFailed,     // a mode could not be set; GetLastError() tells why
};

// Saves the console's state (the first time only) and sets the program's. Input: raw key events
// with window size events, no line editing, no echo, no Ctrl-C processing (it arrives as a key),
// no mouse selection that would stop the output. Output: virtual terminal sequences in UTF-8 with
// the wrap deferred at the last column, as a VT100 does, where the console takes them as such;
// else the console's output mode as found.
ConsoleSetUp EnterProgramModes(HANDLE input, HANDLE output);

// Saves the console's state (the first time only) and sets the line mode's: the console edits
// and echoes each line itself (line input, echo, Ctrl-C to the control handler), the output mode
// as found, both code pages UTF-8. Never kSequences: the line mode writes plain text alone.
ConsoleSetUp EnterLineModes(HANDLE input, HANDLE output);

// Gives the console back: the colours ("reset colours, show the cursor" where sequences were
// used), then the saved modes, code pages and cursor. Does nothing before EnterProgramModes or a
// second time; safe on any thread. Returns false when the console refused (it is gone); the
// caller is on its way out then.
bool RestoreConsole();

// The console window's cells within its buffer: the buffer position of the window's top-left
// cell and the window's size (not the scroll-back buffer's); false when the console cannot tell.
bool ConsoleWindow(HANDLE output, int& left, int& top, int& columns, int& rows);
