// A session runner on a pseudo-terminal of its own, as a terminal server starts a login: 80x25,
// its input already raw (so that a Ctrl-C or Ctrl-\ typed before the runner has set its own
// modes is a byte, not a signal), the runner leading a session and process group of its own with
// the terminal as its controlling one and as its standard input, output and error.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "posix/unique_fd.h"

struct SessionChild {
  pid_t pid = -1;
  UniqueFd master;  // non-blocking; reads fail with EIO once no process holds the terminal
  // The server's own hold on the terminal, so that its master does not read as hung up before
  // the child has opened it; let go once the child has written or ended.
  UniqueFd slave;
};

// The environment of a session: what finds programs, the state directory and the locale passed
// on from the server's own; TERM (and COLORTERM) for the page's terminal, or a dumb one for the
// line mode; QEL_REMOTE the visitor's address. The rest (an ssh login's SSH_CONNECTION above
// all, which the runner would take for the visitor's address) stays behind.
std::vector<std::string> SessionEnvironment(const std::string& remote, bool lines);

// Starts `program` with `args` (args[0] its name) and `environment` on a new terminal, in "/".
// Throws std::runtime_error saying what failed.
SessionChild StartOnTerminal(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& environment);
