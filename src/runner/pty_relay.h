// Runs the program on a pseudo-terminal of the runner's own and relays between it and the
// visitor's terminal, so that the runner sees every key (for the idle limit), can end a session
// at its time limit, and hangs the program up when the visitor goes. Bytes pass unchanged both
// ways; window size changes are passed on.
#pragma once

#include <string>

enum class RelayEnd {
  kProgramEnded,  // it ended by itself (Esc, a run-time error, Ctrl-C)
  kHangUp,        // the visitor's terminal went away, or the runner was hung up
  kStopped,       // the runner was told to stop (SIGTERM: the door stops, restarts or upgrades)
  kIdle,          // no key for the idle limit
  kMaxTime,       // the session reached its time limit
};

struct RelayOutcome {
  int wait_status = 0;
  RelayEnd end = RelayEnd::kProgramEnded;
  std::string pickup_failure;  // an application could not be taken aside while it ran
};

// Runs ./qel.exe in `dir` (with --lines when `lines` is set) through the relay until it ends or is
// hung up. A limit of 0 seconds is no limit. The visitor's terminal is in raw mode meanwhile and
// given back before returning. Applications are taken aside as they are written
// (application_pickup.h).
RelayOutcome RunThroughRelay(const std::string& dir, int idle_seconds, int max_time_seconds,
                             bool lines);
