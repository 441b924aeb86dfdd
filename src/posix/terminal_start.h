// A program on a pseudo-terminal of its own, as a terminal server starts a login: its input
// already raw (so that a Ctrl-C or Ctrl-\ typed before the program has set its own modes is a
// byte, not a signal), the program leading a session and process group of its own with the
// terminal as its controlling one and as its standard input, output and error. The web door
// starts its runners so, and the telnet door its visitors' sessions.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "posix/unique_fd.h"

struct SessionChild {
  pid_t pid = -1;
  UniqueFd master;  // non-blocking; reads fail with EIO once no process holds the terminal
  // The starter's own hold on the terminal, so that its master does not read as hung up before
  // the child has opened it; let go once the child has written or ended.
  UniqueFd slave;
};

// What a door passes on from its own environment to a session: what finds programs, the state
// directory and the locale (PATH, HOME, XDG_STATE_HOME, LANG, LC_ALL, LC_CTYPE, TZ), as NAME=value.
// The rest (an ssh login's SSH_CONNECTION above all, which the runner would take for the
// visitor's address) stays behind.
std::vector<std::string> PassedOnEnvironment();

// Starts `program` with `args` (args[0] its name) and `environment` on a new terminal of `rows`
// x `columns`, in "/". Throws std::runtime_error saying what failed.
SessionChild StartOnTerminal(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& environment, unsigned short rows = 25,
                             unsigned short columns = 80);
