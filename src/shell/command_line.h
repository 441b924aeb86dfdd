// The command line: qel takes no arguments; --help and --version answer and end the program.
#pragma once

// Whether the arguments ask for no more than the program; otherwise `exit_code` is set after the
// answer was printed: 0 for --help and --version (on the standard output), 2 with a usage line on
// the standard error for anything else.
bool RunsWithArguments(int argc, const char* const* argv, int& exit_code);
