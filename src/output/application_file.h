// The application file: the answers of one finished application as a CP437 text file with CR LF
// line ends, named "qel-" + tag + ".app" in the current directory.
#pragma once

#include "form/application_record.h"

constexpr int FILE_FIELD_WIDTH = 46;  // filler width of an answer's bracket in the file

// Writes the whole file from Application and closes it. Every create, write and close is
// checked; a failure ends the program with its run-time error.
void WriteApplicationFile();
