// The program in plain lines of text (qel.exe --lines), for screen readers and terminals that
// cannot place a cursor: the same start-up, title, menu, information screens, application form and
// exit as the screen mode, with the same files and the same run-time errors, said in the order a
// reader reads.
#pragma once

#include "platform/line_device.h"

// Runs the whole program on `io`, which is the console device too, and ends it; never returns.
[[noreturn]] void RunLineProgram(LineDevice& io);
