// qel as a board's door (qel --bbs DROPFILE): the board's visitor gets a door session like any
// other. From a DOOR32.SYS of comm type 2, the connection is the socket the board hands over by
// its descriptor, carried through the telnet bridge (the board has negotiated already); comm type
// 0 and DOOR.SYS are the board's own terminal on standard input and output. The visitor's time
// left on the board is the session's limit, the board's user and node go into the index line,
// and the output is code page 437 with ANSI-BBS colours, as boards' visitors' clients take it.
//
// A drop file that is missing, unreadable or malformed, or a handle that is no socket, ends it
// with one line on standard error and kExitBadDropFile, before anything is started.
#pragma once

#include "runner/runner_options.h"

constexpr int kExitBadDropFile = 78;  // a configuration error, as sysexits.h has it

int RunBoardSession(const RunnerOptions& options);
