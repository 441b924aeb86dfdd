// The signals the runner waits on. Handlers only note the signal and write to a self-pipe that
// the runner polls; the runner's main flow does the work, so the program's end is always seen
// and its applications are always delivered.
#pragma once

enum RunnerSignal : unsigned {
  kRunnerChildEnded = 1,  // SIGCHLD
  kRunnerHangUp = 2,      // SIGHUP: the visitor's terminal is gone
  kRunnerTerminate = 4,   // SIGTERM
  kRunnerInterrupt = 8,   // SIGINT or SIGQUIT from outside
  kRunnerResize = 16,     // SIGWINCH
};

// Creates the self-pipe and installs the handlers; SIGPIPE is ignored (a vanished terminal shows
// as a write error). Throws on failure.
void InstallRunnerSignals();

// The read end of the self-pipe: readable once a signal has arrived.
int RunnerWakeFd();

// The signals noted since the last call (RunnerSignal bits); empties the self-pipe.
unsigned TakeRunnerSignals();

// In a child about to run the program: default actions and an empty mask again, since ignored
// signals and the mask would outlive exec.
void ResetSignalsForChild();
