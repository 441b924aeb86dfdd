// The line device of a Windows console, or of pipes and files: the console edits and echoes each
// line itself (its line input mode), and the program writes plain text, no colour and no cursor
// movement. The Windows side of qel.exe --lines.
//
// Exit statuses besides the program's own: 1 when it cannot be set up; 129 when the input ends
// where an answer is due or the console is gone. Ctrl-C and Ctrl-Break act as Ctrl-Break (255).
// Every way out gives the console its modes and code pages back.
#pragma once

#include <memory>

#include "platform/line_device.h"

std::unique_ptr<LineDevice> OpenWindowsLineConsole();
