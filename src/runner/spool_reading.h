// The operator's commands for reading what visitors sent: `qel list --spool DIR`, a table of the
// applications in the spool, and `qel show FILE`, one application as UTF-8 for the terminal.
#pragma once

#include <string>

#include "runner/runner_options.h"

// True when argv[1] names one of these commands; then `ok` says whether the rest is right, with
// a one-line `error` when it is not.
bool ParseReadingCommand(int argc, const char* const* argv, RunnerOptions& options, bool& ok,
                         std::string& error);

// Each returns the runner's exit status.
int RunList(const RunnerOptions& options);
int RunShow(const RunnerOptions& options);

// One row of the table for the spool file `name` and its bytes; "" when `name` is not the name
// of an application in a spool.
std::string ListRow(const std::string& name, const std::string& bytes);
extern const char kListHeading[];

// The bytes of an application file: a regular file (never through a link) of at most 1 MiB, so
// that a FIFO, a device or a huge file is refused before it is read.
std::string ReadApplicationFile(const std::string& path);
