// The environment of a web door session's runner; it starts on a terminal of its own
// (posix/terminal_start.h), 80x25 like the page's.
#pragma once

#include <string>
#include <vector>

#include "posix/terminal_start.h"

// The environment of a session: what finds programs, the state directory and the locale passed
// on from the server's own; TERM (and COLORTERM) for the page's terminal, or a dumb one for the
// line mode; QEL_REMOTE the visitor's address. The rest (an ssh login's SSH_CONNECTION above
// all, which the runner would take for the visitor's address) stays behind.
std::vector<std::string> SessionEnvironment(const std::string& remote, bool lines);
