// Putting qel.exe into a session directory and starting it there.
#pragma once

#include <sys/types.h>

#include <string>

// qel.exe beside the runner's own executable.
std::string ProgramBesideRunner();

// Checks that `program` is a regular file that can be run; throws with the reason.
void CheckProgram(const std::string& program);

// Links `program` into `dir` as qel.exe, or copies it where a link cannot be made (another file
// system, a file of another user under protected hard links). Links of one file run side by
// side: the program keeps a second copy out by a lock on its directory, not on its file.
void InstallProgram(const std::string& program, const std::string& dir);

// Forks and runs ./qel.exe in `dir`, with --lines when `lines` is set. With a terminal path, the
// child gets a session of its own with that terminal as its controlling terminal and standard
// streams; without one it keeps the runner's. With `hang_up_with_runner` the child gets SIGHUP
// when the runner dies (killed, say), as it would from a terminal of the runner's that goes with
// it (on Linux). Returns the child's pid.
pid_t StartProgram(const std::string& dir, const std::string& terminal_path, bool lines,
                   bool hang_up_with_runner = false);

// Waits for the child without blocking: true with its wait status once it has ended.
bool ProgramEnded(pid_t pid, int& wait_status);

// Ends a child that does not end by itself: SIGKILL after `grace_ms` of waiting, then reaps it.
// Returns its wait status.
int EndProgram(pid_t pid, long long grace_ms);
