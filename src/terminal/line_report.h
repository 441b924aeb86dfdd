// How the line mode gives the program's last words: the report the screen mode writes (a
// run-time error's line, Ctrl-Break's "^C") as plain lines, and after a run-time error's line
// what went wrong in plain words, since its number alone tells a reader nothing.
#pragma once

#include <string>

// `report` (CR LF line ends, maybe a line end first to leave a picture's row) with LF line ends
// and no line end before its text; after the line of run-time error `exit_code` a line that
// says what failed and what to do. Empty for an empty report.
std::string LineReport(int exit_code, const std::string& report);

// What is said, on a line of its own, when the input ends where an answer is due (Ctrl-D, the
// end of a file of answers) and the program ends with it.
constexpr char kInputEndedWords[] =
    "The input has ended, so qel ends here; an unfinished application is not saved.\n";
