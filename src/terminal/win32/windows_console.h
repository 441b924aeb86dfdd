// The console device of a Windows console: the emulated adapter painted at the top-left corner of
// the console window through virtual terminal sequences, keys from the console's input records,
// pauses on the steady clock.
//
// Exit statuses besides the program's own: 1 when standard input or output is not a console, the
// console cannot take escape sequences (Windows before 10) or cannot be set up; 129 when the
// console's input is gone. Ctrl-C and Ctrl-Break act as Ctrl-Break (the program then ends with
// 255). Every way out restores the console's modes, code pages and cursor, and resets its colours;
// the last screen stays visible.
#pragma once

#include <memory>

#include "platform/console_device.h"

constexpr int kExitNoConsole = 1;
constexpr int kExitConsoleGone = 129;  // as a hang-up ends the terminal build

// Opens the console on standard input/output, or ends the program with a one-line error on
// standard error and exit status 1. Sets the console's modes, clears it, installs the control
// and crash handling.
std::unique_ptr<ConsoleDevice> OpenWindowsConsole();
