// What the runner says to a person: lines made safe to show, and the lines a door's visitor gets
// when the runner, not the program, has something to say.
#pragma once

#include <string>
#include <vector>

#include "runner/delivery.h"
#include "runner/pty_relay.h"
#include "runner/runner_options.h"
#include "runner/session_slots.h"

// A line for a person: control characters (from paths or outside text) shown as '?'.
std::string PrintableLine(const std::string& text);

// The line end the visitor's side needs: CR LF on a web door's pipes, where no terminal
// translates LF, else LF.
const char* VisitorLineEnd(const RunnerOptions& options);

// Text for the visitor: on a line of its own, written whole; a terminal that is gone is not an
// error here, the log and the exit status carry what matters.
void Say(const std::string& text, const RunnerOptions& options);

// The line that says why a session was ended, or nothing when the program ended by itself.
std::string LimitMessage(RelayEnd end, const RunnerOptions& options);

// The visitor's last line after a door session that delivered `placed` (nothing when it wrote no
// application).
std::string ArrivalLine(const std::vector<Placed>& placed);

// The line that refuses a visitor a place.
std::string RefusalLine(SlotRefusal refusal, const RunnerOptions& options);
