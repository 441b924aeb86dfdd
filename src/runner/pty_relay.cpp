#include "runner/pty_relay.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "posix/monotonic_clock.h"
#include "posix/raw_modes.h"
#include "runner/application_pickup.h"
#include "runner/program_launch.h"
#include "runner/runner_signals.h"
#include "runner/runner_terminal.h"
#include "runner/system_calls.h"

namespace {

constexpr size_t kMaxPending = 65536;      // bytes held per direction before reading stops
constexpr long long kEndGraceMs = 5000;    // a hung-up program that lingers longer is killed
constexpr long long kFlushLimitMs = 5000;  // the last output waits this long for a slow visitor

struct Relay {
  int master = -1;
  int slave = -1;  // held open by the runner as well
  pid_t pid = -1;
  std::string to_program;       // keys the pseudo-terminal has not taken yet
  std::string to_visitor;       // output the visitor's terminal has not taken yet
  bool program_closed = false;  // the program's side of the pseudo-terminal is closed
  bool child_ended = false;
  RelayEnd end = RelayEnd::kProgramEnded;
  bool ending = false;  // a reason to hang up was found
  long long started_ms = 0;
  long long last_key_ms = 0;  // monotonic
  PickupWatch pickup;
};

Relay g_relay;

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    ThrowErrno("making the terminal non-blocking");
}

// A new pseudo-terminal: the master side is returned, the other side's path is set. That side
// starts in raw input mode, so that keys typed before the program takes the terminal are neither
// echoed nor changed; output keeps its line-end translation for messages written before then.
// The runner keeps that side open too (`slave`), so that the master reads as empty rather than
// hung up before the program has opened it; the program's end is seen by SIGCHLD instead.
int OpenPseudoTerminal(std::string& slave_path, int& slave) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) ThrowErrno("opening a pseudo-terminal");
  if (fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    ThrowErrno("preparing the pseudo-terminal");
  const char* name = ptsname(master);
  if (!name) ThrowErrno("naming the pseudo-terminal");
  slave_path = name;
  slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) ThrowErrno("opening " + slave_path);
  struct termios modes;
  if (tcgetattr(slave, &modes) == 0) {
    MakeInputRaw(modes);
    tcsetattr(slave, TCSANOW, &modes);
  }
  CopyWindowSize(STDOUT_FILENO, master);
  SetNonBlocking(master);
  return master;
}

// Moves what is pending from `pending` to `fd` as far as it takes it; false when `fd` is gone.
bool Flush(int fd, std::string& pending) {
  while (!pending.empty()) {
    ssize_t n = write(fd, pending.data(), pending.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) return false;
    pending.erase(0, static_cast<size_t>(n));
  }
  return true;
}

enum class Took { kBytes, kNothing, kClosed };

// Reads what `fd` has into `into`.
Took Take(int fd, std::string& into) {
  char buffer[16384];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Took::kNothing;
  if (n <= 0) return Took::kClosed;  // end of input, or EIO: that side is gone
  into.append(buffer, static_cast<size_t>(n));
  return Took::kBytes;
}

void StartEnding(RelayEnd why) {
  if (g_relay.ending) return;
  g_relay.ending = true;
  g_relay.end = why;
}

void HandleSignals(unsigned noted) {
  if (noted & (kRunnerHangUp | kRunnerTerminate | kRunnerInterrupt)) StartEnding(RelayEnd::kHangUp);
  if (noted & kRunnerResize) CopyWindowSize(STDOUT_FILENO, g_relay.master);
  if (noted & kRunnerChildEnded) g_relay.child_ended = true;
}

// Milliseconds until the nearer limit or the next look for applications; starts the ending
// once a limit is reached.
int UntilLimit(int idle_seconds, int max_time_seconds) {
  long long now = MonotonicMs(), wait = -1;
  if (idle_seconds > 0) {
    long long left = g_relay.last_key_ms + idle_seconds * 1000LL - now;
    if (left <= 0) StartEnding(RelayEnd::kIdle);
    wait = std::max(left, 0LL);
  }
  if (max_time_seconds > 0) {
    long long left = std::max(g_relay.started_ms + max_time_seconds * 1000LL - now, 0LL);
    if (left == 0) StartEnding(RelayEnd::kMaxTime);
    wait = wait < 0 ? left : std::min(wait, left);
  }
  if (wait < 0 || wait > kPickupIntervalMs) wait = kPickupIntervalMs;  // the next look
  return static_cast<int>(wait);
}

// Reads the program's output; once it has ended, everything it left is read before its side
// counts as closed.
void TakeProgramOutput(short revents) {
  Relay& r = g_relay;
  if (!(revents & (POLLIN | POLLHUP | POLLERR)) && !r.child_ended) return;
  Took took;
  do {
    took = Take(r.master, r.to_visitor);
  } while (took == Took::kBytes && r.child_ended && r.to_visitor.size() < kMaxPending);
  if (took == Took::kClosed || (r.child_ended && took == Took::kNothing)) r.program_closed = true;
}

// One round of the relay: waits for either side, a signal or a limit, and moves what came.
void RelayOnce(int idle_seconds, int max_time_seconds) {
  Relay& r = g_relay;
  int timeout = UntilLimit(idle_seconds, max_time_seconds);
  if (r.ending) return;
  short master_events = static_cast<short>((r.to_visitor.size() < kMaxPending ? POLLIN : 0) |
                                           (r.to_program.empty() ? 0 : POLLOUT));
  struct pollfd fds[4] = {
      {STDIN_FILENO, static_cast<short>(r.to_program.size() < kMaxPending ? POLLIN : 0), 0},
      {STDOUT_FILENO, static_cast<short>(r.to_visitor.empty() ? 0 : POLLOUT), 0},
      {r.master, master_events, 0},
      {RunnerWakeFd(), POLLIN, 0}};
  bool draining = r.child_ended && r.to_visitor.size() < kMaxPending;
  if (poll(fds, 4, draining ? 0 : timeout) < 0) {
    if (errno != EINTR) ThrowErrno("waiting for the terminals");
    return;
  }
  if (fds[3].revents & POLLIN) HandleSignals(TakeRunnerSignals());
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    size_t before = r.to_program.size();
    if (Take(STDIN_FILENO, r.to_program) == Took::kClosed) StartEnding(RelayEnd::kHangUp);
    if (r.to_program.size() > before) r.last_key_ms = MonotonicMs();
  }
  if (!Flush(r.master, r.to_program)) r.to_program.clear();  // the program is going
  TakeProgramOutput(fds[2].revents);
  if (!Flush(STDOUT_FILENO, r.to_visitor)) StartEnding(RelayEnd::kHangUp);
  CheckForApplications(r.pickup);
}

// The last output of a program that ended, given a few seconds to reach a slow visitor.
void FlushLastOutput() {
  long long deadline = MonotonicMs() + kFlushLimitMs;
  while (!g_relay.to_visitor.empty()) {
    long long left = deadline - MonotonicMs();
    if (left <= 0 || !Flush(STDOUT_FILENO, g_relay.to_visitor)) return;
    if (g_relay.to_visitor.empty()) return;
    struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    poll(&out, 1, static_cast<int>(left));
  }
}

}  // namespace

RelayOutcome RunThroughRelay(const std::string& dir, int idle_seconds, int max_time_seconds,
                             bool lines) {
  g_relay = Relay();
  g_relay.pickup.dir = dir;
  std::string slave_path;
  g_relay.master = OpenPseudoTerminal(slave_path, g_relay.slave);
  SavedTerminal saved = SaveTerminal(STDIN_FILENO);
  int in_flags = fcntl(STDIN_FILENO, F_GETFL), out_flags = fcntl(STDOUT_FILENO, F_GETFL);
  RelayOutcome outcome;
  try {
    MakeTerminalRaw(STDIN_FILENO, saved);
    SetNonBlocking(STDIN_FILENO);
    SetNonBlocking(STDOUT_FILENO);
    g_relay.pid = StartProgram(dir, slave_path, lines);
    g_relay.started_ms = g_relay.last_key_ms = MonotonicMs();
    while (!g_relay.ending && !g_relay.program_closed) RelayOnce(idle_seconds, max_time_seconds);
    if (g_relay.ending) {
      CloseQuietly(g_relay.master);  // the program's terminal hangs up
      kill(g_relay.pid, SIGHUP);
    } else {
      FlushLastOutput();
    }
    outcome.wait_status = EndProgram(g_relay.pid, kEndGraceMs);
    outcome.end = g_relay.ending ? g_relay.end : RelayEnd::kProgramEnded;
    outcome.pickup_failure = g_relay.pickup.failure;
  } catch (...) {
    if (g_relay.pid > 0) {
      kill(g_relay.pid, SIGHUP);
      EndProgram(g_relay.pid, kEndGraceMs);
    }
    CloseQuietly(g_relay.master);
    CloseQuietly(g_relay.slave);
    fcntl(STDIN_FILENO, F_SETFL, in_flags);
    fcntl(STDOUT_FILENO, F_SETFL, out_flags);
    RestoreSavedModes(STDIN_FILENO, saved);
    throw;
  }
  CloseQuietly(g_relay.master);
  CloseQuietly(g_relay.slave);
  fcntl(STDIN_FILENO, F_SETFL, in_flags);
  fcntl(STDOUT_FILENO, F_SETFL, out_flags);
  RestoreSavedModes(STDIN_FILENO, saved);
  return outcome;
}
