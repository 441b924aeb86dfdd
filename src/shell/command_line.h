// The command line: no arguments for the screens, --lines for the plain-text way in (screen
// readers, plain terminals); --help and --version answer and end the program.
#pragma once

// Whether the arguments ask for the program, and `lines` set when they ask for its line mode;
// otherwise `exit_code` is set after the answer was printed: 0 for --help and --version (on the
// standard output), 2 with a usage line on the standard error for anything else.
bool RunsWithArguments(int argc, const char* const* argv, bool& lines, int& exit_code);
