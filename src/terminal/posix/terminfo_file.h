// Finds and reads the terminal's compiled terminfo entry where ncurses installs and looks for it.
#pragma once

#include <string>
#include <vector>

#include "terminal/terminfo_entry.h"

// The directories searched, in ncurses' order: $TERMINFO, ~/.terminfo, each of $TERMINFO_DIRS
// (an empty member standing for the system's directories), then /etc/terminfo, /lib/terminfo and
// /usr/share/terminfo. Any argument may be null.
std::vector<std::string> TerminfoDirectories(const char* terminfo, const char* home,
                                             const char* terminfo_dirs);

// The entry for `term` from the first directory that has it, under its first letter ("x/xterm")
// or that letter's hex code ("78/xterm"). False when there is none, when `term` could name a
// path outside the directory (TERM arrives from a door's visitor), or when the file found is not
// a terminfo entry: the caller then knows nothing of the terminal.
bool LoadTerminfo(const char* term, const std::vector<std::string>& directories,
                  TerminfoEntry& entry);
