// The spool's index.jsonl, one line per delivered application (index_line.h), appended by every
// runner of the spool. Each line goes in whole or not at all, under an exclusive lock.
#pragma once

#include <string>

// Appends `line` (one JSON object and a line feed) to SPOOL/index.jsonl, synced. A torn last line,
// left by a writer killed mid-line, is cut off first, so that no line is glued to it. With `file`
// given, a whole line that already names that file counts as this one and nothing is appended: a
// delivery cut short after its line is finished without a second one.
void AppendIndexLine(const std::string& spool, const std::string& line,
                     const std::string& file = "");
