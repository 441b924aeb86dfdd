// Runs the program on the runner's own terminal, unrelayed: the local runner, and a door
// session without a terminal (where the program says it needs one).
#pragma once

#include <string>

// Runs ./qel.exe in `dir` (with --lines when `lines` is set) and waits for it; returns its wait
// status. Hang-up, terminate and interrupt signals sent to the runner are passed on to it, and the
// runner waits on, so that what it wrote is delivered. After a program killed by a signal the
// terminal's modes and look are given back. Applications are taken aside as they are written
// (application_pickup.h); a failure to do so is set in `pickup_failure`.
int RunOnSameTerminal(const std::string& dir, bool lines, std::string& pickup_failure);
