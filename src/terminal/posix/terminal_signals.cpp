#include "terminal/posix/terminal_signals.h"

#include <signal.h>
#include <unistd.h>

#include "posix/signal_notes.h"
#include "terminal/posix/terminal_mode.h"

namespace {

constexpr SignalNote kNoted[] = {
    {SIGWINCH, kSignalResize},  {SIGTERM, kSignalTerminate}, {SIGHUP, kSignalHangUp},
    {SIGINT, kSignalInterrupt}, {SIGTSTP, kSignalStop},      {SIGCONT, kSignalContinue},
};

// Signals that end the process abnormally; the terminal is given back before they do. SIGXCPU
// comes from a resource limit (ulimit -t), SIGSYS from a system call filter. SIGXFSZ (ulimit -f)
// is ignored instead: the write past the limit then fails with EFBIG and ends the program with
// its run-time error and words, through the way out that takes the terminal's last answers.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL, SIGABRT,
                                 SIGQUIT, SIGXCPU, SIGSYS, SIGTRAP};

// The other signals whose default action would end the process on the spot, leaving the terminal
// raw and the temporary files behind: the program ends by them as by SIGTERM. The real-time
// signals, which end it too, are added where they are installed.
constexpr int kEndSignals[] = {
    SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
volatile sig_atomic_t g_end_signal = 0;  // the last of them to arrive

void (*volatile g_leave_cleanup)() = nullptr;

void NoteEndSignal(int signal) {
  g_end_signal = signal;
  NoteSignalBit(kSignalEnd);
}

// SA_RESETHAND has put the default action back: raising the signal again ends the process as it
// would have ended, core dump included.
void GiveBackAndCrash(int signal) {
  // No picture reaches rows 24 and 25: the shell's report of the signal gets row 24, its prompt
  // row 25, both below the picture and without scrolling it. The line mode sends no escape
  // sequence: its lines are where they belong. Nothing can be done about a write that fails on
  // the way out.
  static constexpr char kBelowPicture[] = "\x1b[24;1H";
  if (InScreenMode()) {
    ssize_t ignored = write(STDOUT_FILENO, kBelowPicture, sizeof kBelowPicture - 1);
    (void)ignored;
  }
  RestoreTerminal(STDOUT_FILENO);
  RunLeaveCleanup();
  raise(signal);
}

bool Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  return sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

void SetLeaveCleanup(void (*cleanup)()) {
  g_leave_cleanup = cleanup;
}

void RunLeaveCleanup() {
  void (*cleanup)() = g_leave_cleanup;
  g_leave_cleanup = nullptr;  // once, even when a crash follows a leave
  if (cleanup) cleanup();
}

bool InstallTerminalSignals() {
  if (!InstallSignalNotes(kNoted, sizeof kNoted / sizeof kNoted[0])) return false;
  for (int signal : kCrashSignals)
    if (!Install(signal, GiveBackAndCrash, SA_RESETHAND | SA_NODEFER)) return false;
  for (int signal : kEndSignals)
    if (!Install(signal, NoteEndSignal, SA_RESTART)) return false;
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    if (!Install(signal, NoteEndSignal, SA_RESTART)) return false;
#endif
  // A vanished reader shows as EPIPE from write, which the console handles as a hang-up.
  return Install(SIGPIPE, SIG_IGN, 0) && Install(SIGXFSZ, SIG_IGN, 0);
}

int SignalWakeFd() {
  return SignalNotesFd();
}

unsigned TakeTerminalSignals() {
  return TakeSignalNotes();
}

int EndSignal() {
  return g_end_signal;
}

bool InterruptNoted() {
  return SignalNoted(kSignalInterrupt);
}

void StopProcess() {
  Install(SIGTSTP, SIG_DFL, 0);
  raise(SIGTSTP);  // the process stops here until SIGCONT
  RestoreSignalNote(SIGTSTP);
}
