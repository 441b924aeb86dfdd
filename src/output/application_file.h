// The application file: the answers of one finished application as a CP437 text file with CR LF
// line ends, named "qel-" + tag + ".app" in the current directory.
#pragma once

#include <string>

#include "output/application_record.h"

constexpr int FILE_FIELD_WIDTH = 46;  // filler width of an answer's bracket in the file

// "qel-" + tag + ".app": the tag is up to four ASCII letters and digits, first of the handle, then
// of the real name, in Application.
std::string ApplicationFileName();

// Writes the whole file from Application and closes it. Every create, write and close is
// checked; a failure ends the program with its run-time error.
void WriteApplicationFile();

// Writes "[", the answer exactly as stored, filler dots up to FILE_FIELD_WIDTH characters, "]"
// and CR LF to the open application file; the caller has just written the answer's label. The
// file is open only inside WriteApplicationFile, so only it calls this.
void WriteFieldLine(const FieldText& answer);
