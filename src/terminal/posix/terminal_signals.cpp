#include "terminal/posix/terminal_signals.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include "posix/signal_notes.h"
#include "terminal/answer_scan.h"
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

volatile sig_atomic_t g_answers_owed = 0;  // device-attributes answers the terminal owes

constexpr long kOwedAnswersNs = 300 * 1000 * 1000;  // how long a crash waits for them

long NowNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000L + now.tv_nsec;
}

// Reads what the terminal still owes (at most kOwedAnswersNs), so that no answer reaches the
// shell as typed text; keys typed meanwhile go with it. Async-signal-safe: poll, read, the clock.
void TakeOwedAnswers() {
  AnswerScan scan;
  long owed = g_answers_owed, deadline = NowNs() + kOwedAnswersNs;
  while (owed > 0) {
    long left_ms = (deadline - NowNs()) / 1000000;
    if (left_ms <= 0) return;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(left_ms)) <= 0) return;
    char buffer[256];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) return;
    owed -= ScanAnswers(scan, buffer, static_cast<size_t>(n));
  }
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
    TakeOwedAnswers();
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

void NoteAnswersOwed(unsigned owed) {
  g_answers_owed = static_cast<sig_atomic_t>(owed);
}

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
