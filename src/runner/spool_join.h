// `qel join --spool DEST SOURCE...`: gathers the spools of several door hosts into one. Every
// application of a source's index is copied into DEST (written in full, synced, linked into
// place, as a delivery does) and its index line appended there, unless DEST has it already. A
// source is only read. Running it again, also after a join cut short at any point, adds nothing
// twice: a file already in DEST with the same bytes is that application, and a line naming it is
// not appended again.
//
// Spool names hold the session's start and 48 random bits of its id, so two hosts' names meet
// only by a very rare chance; should they, the two files differ, and the one joined takes the
// next free numbered name (…-qel-TAG.1.app), its line saying so.
#pragma once

#include <string>

#include "runner/runner_options.h"

// True when argv[1] is "join"; then `ok` says whether the rest is right, with a one-line
// `error` when it is not.
bool ParseJoinCommand(int argc, const char* const* argv, RunnerOptions& options, bool& ok,
                      std::string& error);

// Returns the exit status: 0 when every line of every source is in DEST, 1 when one could not be
// (said on standard error; the rest is joined all the same).
int RunJoin(const RunnerOptions& options);
