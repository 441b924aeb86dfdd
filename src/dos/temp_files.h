// The temporary files this process created and has not removed yet, by name. A run-time error
// and the normal exit each deal with them as the program says; the ways out that the program does
// not choose (SIGTERM, SIGHUP, the terminal gone, a crash signal) remove them through
// RemoveTempFiles. The names live in fixed storage, so that removal may run in a signal handler.
#pragma once

// Records `name` (at most 79 characters, relative to the current directory) as created here.
void NoteTempFile(const char* name);
// Drops `name` from the record; the file itself is left alone.
void ForgetTempFile(const char* name);
// Unlinks every recorded file and empties the record. Async-signal-safe.
void RemoveTempFiles();

// While on (the start-up), a run-time error removes the temporary files before its report, so a
// start-up that failed leaves nothing behind; later errors leave them, as the program's rules say.
void SetErrorsRemoveTempFiles(bool on);
// What RunError calls: RemoveTempFiles when that is on (and then off again).
void RemoveTempFilesForAnError();
