#include "runner/door_terminal_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "posix/monotonic_clock.h"
#include "runner/application_pickup.h"
#include "runner/key_watch.h"
#include "runner/program_launch.h"
#include "runner/runner_signals.h"
#include "runner/runner_terminal.h"
#include "runner/session_limits.h"
#include "runner/system_calls.h"

namespace {

constexpr long long kEndGraceMs = 5000;  // a hung-up program that lingers longer is killed
// After a key is noticed, the watch rests this long: a visitor typing (or a flood of keys) wakes
// the runner a few times a second at most, and the idle clock is that much behind at worst.
constexpr long long kKeyRestMs = 250;

// One session on the visitor's terminal: the program, the key watch, the limits, and the terminal
// as it was found. Whatever way the run ends, a thrown error included, the destructor hangs up a
// program still running and gives the terminal its modes and flags back.
class DoorTerminal {
 public:
  DoorTerminal(const std::string& dir, int idle_seconds, int max_time_seconds);
  ~DoorTerminal();
  DoorTerminal(const DoorTerminal&) = delete;
  DoorTerminal& operator=(const DoorTerminal&) = delete;

  // Starts the key watch where an idle limit needs one; false when it cannot be had.
  bool WatchKeys();
  RelayOutcome Run(bool lines);

 private:
  int UntilNextLook(long long now);
  void WaitOnce();

  std::string dir_;
  SessionLimits limits_;
  KeyWatch keys_;
  int in_flags_, out_flags_;                 // the terminal's file status flags as found
  std::unique_ptr<RawInputHold> raw_input_;  // from the program's start on
  pid_t pid_ = -1;                           // the program until it is waited for
  PickupWatch pickup_;
};

DoorTerminal::DoorTerminal(const std::string& dir, int idle_seconds, int max_time_seconds)
    : dir_(dir), limits_(idle_seconds, max_time_seconds) {
  pickup_.dir = dir;
  in_flags_ = fcntl(STDIN_FILENO, F_GETFL);
  out_flags_ = fcntl(STDOUT_FILENO, F_GETFL);
}

DoorTerminal::~DoorTerminal() {
  if (pid_ > 0) {
    kill(pid_, SIGHUP);
    EndProgram(pid_, kEndGraceMs);
  }
  if (!raw_input_) return;
  // Keys the program never took are not left for whoever reads the terminal next. A terminal
  // that is gone refuses all of this, and needs none of it.
  tcflush(STDIN_FILENO, TCIFLUSH);
  if (in_flags_ >= 0) fcntl(STDIN_FILENO, F_SETFL, in_flags_);
  if (out_flags_ >= 0) fcntl(STDOUT_FILENO, F_SETFL, out_flags_);
  raw_input_.reset();  // the modes as found, whatever a killed program left
}

bool DoorTerminal::WatchKeys() {
  return !limits_.idle_limited() || keys_.Start(STDIN_FILENO);
}

// Milliseconds until the nearer limit, the end of the key watch's rest, or the next look for
// applications where the directory is not watched (-1: none of them); starts the ending once a
// limit is reached.
int DoorTerminal::UntilNextLook(long long now) {
  int wait = limits_.UntilLimit(now, PickupWaitMs(pickup_));
  long long rest = limits_.last_key_ms() + kKeyRestMs - now;
  if (limits_.idle_limited() && rest > 0 && (wait < 0 || rest < wait))
    wait = static_cast<int>(rest);
  return wait;
}

// One round: notes the keys taken since the last, then waits for a signal, the terminal hanging
// up, a key (unless the watch rests), a new name in the session directory or a deadline: an idle
// session sleeps until its idle limit.
void DoorTerminal::WaitOnce() {
  long long now = MonotonicMs();
  if (limits_.idle_limited()) {
    long long key = keys_.Take(now);
    if (key >= 0) limits_.Key(key);
  }
  int timeout = UntilNextLook(now);
  if (limits_.ending()) return;
  bool resting = now - limits_.last_key_ms() < kKeyRestMs;
  // No events asked of the terminal: poll reports its hang-up all the same, and keys do not wake
  // the runner through it.
  struct pollfd fds[4] = {{RunnerWakeFd(), POLLIN, 0},
                          {STDIN_FILENO, 0, 0},
                          {resting ? -1 : keys_.Fd(), POLLIN, 0},
                          {PickupFd(pickup_), POLLIN, 0}};
  if (poll(fds, 4, timeout) < 0) {
    if (errno != EINTR) ThrowErrno("waiting for the program");
    return;
  }
  if (fds[0].revents & POLLIN) {
    unsigned noted = TakeRunnerSignals();
    if (noted & kRunnerTerminate) limits_.End(RelayEnd::kStopped);
    if (noted & (kRunnerHangUp | kRunnerInterrupt)) limits_.End(RelayEnd::kHangUp);
  }
  if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) limits_.End(RelayEnd::kHangUp);
  CheckForApplications(pickup_);
}

RelayOutcome DoorTerminal::Run(bool lines) {
  raw_input_ = std::make_unique<RawInputHold>(STDIN_FILENO);
  // Before the program can write one; on the key watch's instance where there is one.
  pickup_.watched_elsewhere = limits_.idle_limited() && keys_.AlsoWatchDirectory(dir_);
  if (!pickup_.watched_elsewhere) WatchForApplications(pickup_);
  // The program stays in the runner's process group, the terminal's foreground one: it reads the
  // terminal as its own and gets its window size changes from the kernel.
  pid_ = StartProgram(dir_, "", lines, true);
  limits_.Start(MonotonicMs());
  RelayOutcome outcome;
  while (!ProgramEnded(pid_, outcome.wait_status)) {
    if (limits_.ending()) {
      kill(pid_, SIGHUP);
      outcome.wait_status = EndProgram(pid_, kEndGraceMs);
      break;
    }
    WaitOnce();
  }
  pid_ = -1;
  outcome.end = limits_.end();
  outcome.pickup_failure = pickup_.failure;
  return outcome;
}

}  // namespace

bool RunOnDoorTerminal(const std::string& dir, int idle_seconds, int max_time_seconds, bool lines,
                       RelayOutcome& outcome, std::string& unwatched) {
  DoorTerminal run(dir, idle_seconds, max_time_seconds);
  if (!run.WatchKeys()) {
    unwatched = std::string("the keys cannot be watched: ") + strerror(errno);
    return false;
  }
  outcome = run.Run(lines);
  return true;
}
