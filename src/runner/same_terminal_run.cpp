#include "runner/same_terminal_run.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runner/application_pickup.h"
#include "runner/program_launch.h"
#include "runner/runner_signals.h"
#include "runner/runner_terminal.h"
#include "runner/system_calls.h"

namespace {

void PassOn(pid_t pid, unsigned noted) {
  if (noted & kRunnerHangUp) kill(pid, SIGHUP);
  if (noted & kRunnerTerminate) kill(pid, SIGTERM);
  if (noted & kRunnerInterrupt) kill(pid, SIGINT);
}

}  // namespace

int RunOnSameTerminal(const std::string& dir, bool lines, std::string& pickup_failure) {
  SavedTerminal saved = SaveTerminal(STDIN_FILENO);
  PickupWatch pickup;
  pickup.dir = dir;
  WatchForApplications(pickup);  // before the program can write one
  pid_t pid = StartProgram(dir, "", lines);
  int wait_status = 0;
  while (!ProgramEnded(pid, wait_status)) {
    struct pollfd wake[2] = {{RunnerWakeFd(), POLLIN, 0}, {PickupFd(pickup), POLLIN, 0}};
    if (poll(wake, 2, PickupWaitMs(pickup)) < 0 && errno != EINTR)
      ThrowErrno("waiting for the program");
    PassOn(pid, TakeRunnerSignals());
    CheckForApplications(pickup);
  }
  pickup_failure = pickup.failure;
  if (WIFSIGNALED(wait_status) && saved.saved) {
    RestoreSavedModes(STDIN_FILENO, saved);
    if (isatty(STDOUT_FILENO)) ResetTerminalLook(STDOUT_FILENO, lines);
  }
  return wait_status;
}
