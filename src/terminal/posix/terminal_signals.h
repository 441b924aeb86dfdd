// The signals the terminal console acts on. Handlers only note the signal and wake the main flow
// through a self-pipe, which the console polls beside standard input; the main flow does the work.
// Crash signals are the one exception: their handler gives the terminal back, then lets the
// signal take its default course.
#pragma once

enum TerminalSignal : unsigned {
  kSignalResize = 1,     // SIGWINCH
  kSignalTerminate = 2,  // SIGTERM
  kSignalHangUp = 4,     // SIGHUP
  kSignalInterrupt = 8,  // SIGINT from outside (the keyboard's Ctrl-C arrives as a byte)
  kSignalStop = 16,      // SIGTSTP from outside
  kSignalContinue = 32,  // SIGCONT
  kSignalEnd = 64,       // another signal whose default action ends the process (EndSignal)
};

// Creates the self-pipe and installs the handlers; false with errno set on failure.
bool InstallTerminalSignals();

// The read end of the self-pipe: readable when a signal has arrived.
int SignalWakeFd();

// The signals noted since the last call (TerminalSignal bits); empties the self-pipe.
unsigned TakeTerminalSignals();

// The signal kSignalEnd stands for (SIGUSR1, SIGALRM, a real-time signal, ...): the console ends
// as on SIGTERM, with 128 + this signal as exit status.
int EndSignal();

// Whether SIGINT arrived and was not yet taken; cheap enough for every character written.
bool InterruptNoted();

// How many device-attributes answers the terminal owes now: a crash signal's handler takes them
// (for a short while) before it gives the terminal back.
void NoteAnswersOwed(unsigned owed);

// What the process leaves behind when it ends in a way of its own rather than the program's
// (SIGTERM, SIGHUP, any other ending signal, end of input, the terminal gone, a crash signal) is
// removed by `cleanup`: the console calls it on those ways out, the crash handler too, so it must
// be async-signal-safe.
void SetLeaveCleanup(void (*cleanup)());
// Runs the cleanup once (later calls do nothing).
void RunLeaveCleanup();

// Stops the process as SIGTSTP's default action would, and returns once it is continued.
void StopProcess();
