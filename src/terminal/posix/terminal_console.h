// The console device of a real terminal: the emulated adapter painted at the terminal's top-left
// corner, keys decoded from what the terminal sends, pauses on the monotonic clock. The terminal
// never holds the program: output is written without blocking, frames are paced by a round trip
// through the terminal (terminal_pacing.h) and built from the newest state, so a slow terminal
// sees fewer steps, never a backlog, while keys, signals and the program's clock go on.
//
// Exit statuses besides the program's own: 1 when standard input or output is not a terminal, the
// terminal is a dumb one (TERM=dumb) or it cannot be set up; 129 on hang-up or end of input; 143 on
// SIGTERM. SIGINT from outside acts as Ctrl-Break (the program then ends with 255). Every way out
// restores the terminal's modes, shows its cursor and resets its colours; the last screen stays
// visible.
#pragma once

#include <memory>

#include "platform/console_device.h"

constexpr int kExitNoTerminal = 1;
// Said, with that status, when input or output is no terminal: the line mode takes pipes and files.
constexpr char kNoTerminalWords[] =
    "qel: standard input and output must be a terminal (or run qel.exe --lines)\n";
constexpr int kExitHangUp = 129;      // 128 + SIGHUP, also for end of input
constexpr int kExitTerminated = 143;  // 128 + SIGTERM

// Opens the console on standard input/output. When either is not a terminal, or TERM is "dumb": a
// one-line error on stderr and exit status 1. Enters raw mode, clears the terminal, installs the
// signal handling.
std::unique_ptr<ConsoleDevice> OpenTerminalConsole();
