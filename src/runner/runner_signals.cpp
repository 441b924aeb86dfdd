#include "runner/runner_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "runner/system_calls.h"

namespace {

// RunnerSignal bits; a lock-free atomic, so the handler may set them and the main flow take them
// all at once without blocking signals.
std::atomic<unsigned> g_noted{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
int g_wake_pipe[2] = {-1, -1};

struct Handled {
  int signal;
  RunnerSignal bit;
};
constexpr Handled kHandled[] = {
    {SIGCHLD, kRunnerChildEnded}, {SIGHUP, kRunnerHangUp},     {SIGTERM, kRunnerTerminate},
    {SIGINT, kRunnerInterrupt},   {SIGQUIT, kRunnerInterrupt}, {SIGWINCH, kRunnerResize},
};

void NoteSignal(int signal) {
  int saved_errno = errno;
  for (const Handled& h : kHandled)
    if (h.signal == signal) g_noted.fetch_or(h.bit);
  ssize_t ignored = write(g_wake_pipe[1], "s", 1);  // a full pipe already holds a wake-up
  (void)ignored;
  errno = saved_errno;
}

void SetNonBlockingCloseOnExec(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC))
    ThrowErrno("setting up the signal pipe");
}

}  // namespace

void InstallRunnerSignals() {
  if (g_wake_pipe[0] < 0) {
    if (pipe(g_wake_pipe) != 0) ThrowErrno("creating the signal pipe");
    SetNonBlockingCloseOnExec(g_wake_pipe[0]);
    SetNonBlockingCloseOnExec(g_wake_pipe[1]);
  }
  for (const Handled& h : kHandled) {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | (h.signal == SIGCHLD ? SA_NOCLDSTOP : 0);
    if (sigaction(h.signal, &action, nullptr) != 0) ThrowErrno("installing signal handlers");
  }
  if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) ThrowErrno("ignoring SIGPIPE");
}

int RunnerWakeFd() {
  return g_wake_pipe[0];
}

unsigned TakeRunnerSignals() {
  char drain[64];
  while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
  }
  return g_noted.exchange(0);  // a signal after the drain leaves a byte for the next poll
}

void ResetSignalsForChild() {
  for (const Handled& h : kHandled) signal(h.signal, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}
