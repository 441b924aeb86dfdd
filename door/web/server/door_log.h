// The door's log: one line per event, "qel-web: ..." on standard output, errors on standard
// error (in the journal: priorities info and error). A log line that cannot be written has nowhere
// to be reported, so a failed write is left as it is.
#pragma once

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
