// A new pseudo-terminal for a program that a door starts on it: the runner's relay and the web
// door's sessions each make one per session.
#pragma once

#include <string>

#include "posix/unique_fd.h"

struct PseudoTerminal {
  UniqueFd master;         // non-blocking
  UniqueFd slave;          // held open too, so that the master reads as empty, not hung up,
                           // before the program has opened its side
  std::string slave_path;  // for the program to open as its terminal
};

// Opens one of `rows` x `columns`, both sides close-on-exec. Its input is raw from the start, so
// that keys written before the program takes the terminal are neither echoed nor signals; output
// keeps its line-end translation for lines written before then. Throws std::runtime_error.
PseudoTerminal OpenPseudoTerminal(unsigned short rows, unsigned short columns);
