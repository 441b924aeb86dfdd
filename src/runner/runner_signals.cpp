/*
 * Maps the runner's signals to bits noted by the posix signal helpers, and undoes that in a child.
 */
#include "runner/runner_signals.h"

#include <signal.h>

#include "posix/signal_notes.h"
#include "runner/system_calls.h"

namespace {

// SIGINT and SIGQUIT share one bit, so the main flow cannot tell them apart.
constexpr SignalNote kNoted[] = {
    {SIGCHLD, kRunnerChildEnded}, {SIGHUP, kRunnerHangUp},     {SIGTERM, kRunnerTerminate},
    {SIGINT, kRunnerInterrupt},   {SIGQUIT, kRunnerInterrupt}, {SIGWINCH, kRunnerResize},
};

}  // namespace

void InstallRunnerSignals() {
  if (!InstallSignalNotes(kNoted, sizeof kNoted / sizeof kNoted[0]))
    ThrowErrno("installing signal handlers");
  if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) ThrowErrno("ignoring SIGPIPE");
}

int RunnerWakeFd() {
  return SignalNotesFd();
}

unsigned TakeRunnerSignals() {
  return TakeSignalNotes();
}

void ResetSignalsForChild() {
  for (const SignalNote& n : kNoted) signal(n.signal, SIG_DFL);
  // SIGPIPE is ignored rather than noted, so the loop over kNoted does not cover it.
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}
