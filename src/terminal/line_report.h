// How the line mode gives the program's last words: the report the screen mode writes (a
// run-time error's line, Ctrl-Break's "^C") as plain lines, and after a run-time error's line
// what went wrong in plain words, since its number alone tells a reader nothing (the screen mode
// adds the same words below its report).
#pragma once

#include <string>

// `report` (CR LF line ends, maybe a line end first to leave a picture's row) with LF line ends
// and no line end before its text; after the line of run-time error `exit_code` a line that
// says what failed and what to do. Empty for an empty report.
std::string LineReport(int exit_code, const std::string& report);

// The line that says what failed and what to do after the line of run-time error `exit_code` in
// `report` (LF-ended ASCII), which the screen mode writes below its report too; empty when the
// report is no run-time error's or the error has no words.
std::string RunErrorWords(int exit_code, const std::string& report);

// What the screen mode writes below its report (CP437, CR LF line ends): after a run-time error's
// line the same words as the line mode's, with CR LF, so that the error's number is never all a
// visitor reads; else nothing.
std::string RunErrorLines(int exit_code, const std::string& report);

// The report as a console that takes UTF-8 shows it: `report` in UTF-8, then RunErrorLines.
std::string ScreenReport(int exit_code, const std::string& report);

// What is said, on a line of its own, when the input ends where an answer is due (Ctrl-D, the
// end of a file of answers) and the program ends with it.
constexpr char kInputEndedWords[] =
    "The input has ended, so qel ends here; an unfinished application is not saved.\n";
