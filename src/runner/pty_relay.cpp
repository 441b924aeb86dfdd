#include "runner/pty_relay.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "posix/monotonic_clock.h"
#include "posix/pseudo_terminal.h"
#include "posix/raw_modes.h"
#include "posix/unique_fd.h"
#include "runner/application_pickup.h"
#include "runner/program_launch.h"
#include "runner/runner_signals.h"
#include "runner/runner_terminal.h"
#include "runner/session_limits.h"
#include "runner/system_calls.h"

namespace {

constexpr size_t kMaxPending = 65536;      // bytes held per direction before reading stops
constexpr long long kEndGraceMs = 5000;    // a hung-up program that lingers longer is killed
constexpr long long kFlushLimitMs = 5000;  // the last output waits this long for a slow visitor

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    ThrowErrno("making the terminal non-blocking");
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

// One relay: the pseudo-terminal, the program on it, the bytes on their way each way, and the
// visitor's terminal as it was found. Whatever way the relay ends, a thrown error included, the
// destructor hangs up a program still running, closes the pseudo-terminal and gives the visitor's
// terminal its flags and modes back.
class Relay {
 public:
  Relay(const std::string& dir, int idle_seconds, int max_time_seconds);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  RelayOutcome Run(bool lines);

 private:
  void HandleSignals(unsigned noted);
  void TakeProgramOutput(short revents);
  void RelayOnce();
  void FlushLastOutput();

  SessionLimits limits_;
  std::string dir_;
  std::string slave_path_;
  UniqueFd master_;
  UniqueFd slave_;  // held open by the runner as well
  SavedTerminal saved_;
  int in_flags_, out_flags_;     // the visitor's terminal's file status flags as found
  pid_t pid_ = -1;               // the program until it is waited for
  std::string to_program_;       // keys the pseudo-terminal has not taken yet
  std::string to_visitor_;       // output the visitor's terminal has not taken yet
  bool program_closed_ = false;  // the program's side of the pseudo-terminal is closed
  bool child_ended_ = false;
  PickupWatch pickup_;
};

Relay::Relay(const std::string& dir, int idle_seconds, int max_time_seconds)
    : limits_(idle_seconds, max_time_seconds), dir_(dir) {
  pickup_.dir = dir;
  PseudoTerminal terminal = OpenPseudoTerminal(25, 80);
  // A visitor's side with a size of its own gives it; pipes (a web door's) keep the page's 80x25.
  CopyWindowSize(STDOUT_FILENO, terminal.master.Get());
  master_ = std::move(terminal.master);
  slave_ = std::move(terminal.slave);
  slave_path_ = std::move(terminal.slave_path);
  saved_ = SaveTerminal(STDIN_FILENO);
  in_flags_ = fcntl(STDIN_FILENO, F_GETFL);
  out_flags_ = fcntl(STDOUT_FILENO, F_GETFL);
}

Relay::~Relay() {
  if (pid_ > 0) {
    kill(pid_, SIGHUP);
    EndProgram(pid_, kEndGraceMs);
  }
  master_.Reset();
  slave_.Reset();
  fcntl(STDIN_FILENO, F_SETFL, in_flags_);
  fcntl(STDOUT_FILENO, F_SETFL, out_flags_);
  RestoreSavedModes(STDIN_FILENO, saved_);
}

void Relay::HandleSignals(unsigned noted) {
  if (noted & kRunnerTerminate) limits_.End(RelayEnd::kStopped);
  if (noted & (kRunnerHangUp | kRunnerInterrupt)) limits_.End(RelayEnd::kHangUp);
  if (noted & kRunnerResize) CopyWindowSize(STDOUT_FILENO, master_.Get());
  if (noted & kRunnerChildEnded) child_ended_ = true;
}

// Reads the program's output; once it has ended, everything it left is read before its side
// counts as closed.
void Relay::TakeProgramOutput(short revents) {
  if (!(revents & (POLLIN | POLLHUP | POLLERR)) && !child_ended_) return;
  Took took;
  do {
    took = Take(master_.Get(), to_visitor_);
  } while (took == Took::kBytes && child_ended_ && to_visitor_.size() < kMaxPending);
  if (took == Took::kClosed || (child_ended_ && took == Took::kNothing)) program_closed_ = true;
}

// One round of the relay: waits for either side, a signal or a limit, and moves what came.
void Relay::RelayOnce() {
  int timeout = limits_.UntilLimit(MonotonicMs(), PickupWaitMs(pickup_));  // or the next look
  if (limits_.ending()) return;
  short master_events = static_cast<short>((to_visitor_.size() < kMaxPending ? POLLIN : 0) |
                                           (to_program_.empty() ? 0 : POLLOUT));
  struct pollfd fds[5] = {
      {STDIN_FILENO, static_cast<short>(to_program_.size() < kMaxPending ? POLLIN : 0), 0},
      {STDOUT_FILENO, static_cast<short>(to_visitor_.empty() ? 0 : POLLOUT), 0},
      {master_.Get(), master_events, 0},
      {RunnerWakeFd(), POLLIN, 0},
      {PickupFd(pickup_), POLLIN, 0}};
  bool draining = child_ended_ && to_visitor_.size() < kMaxPending;
  if (poll(fds, 5, draining ? 0 : timeout) < 0) {
    if (errno != EINTR) ThrowErrno("waiting for the terminals");
    return;
  }
  if (fds[3].revents & POLLIN) HandleSignals(TakeRunnerSignals());
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    size_t before = to_program_.size();
    if (Take(STDIN_FILENO, to_program_) == Took::kClosed) limits_.End(RelayEnd::kHangUp);
    if (to_program_.size() > before) limits_.Key(MonotonicMs());
  }
  if (!Flush(master_.Get(), to_program_)) to_program_.clear();  // the program is going
  TakeProgramOutput(fds[2].revents);
  if (!Flush(STDOUT_FILENO, to_visitor_)) limits_.End(RelayEnd::kHangUp);
  CheckForApplications(pickup_);
}

// The last output of a program that ended, given a few seconds to reach a slow visitor.
void Relay::FlushLastOutput() {
  long long deadline = MonotonicMs() + kFlushLimitMs;
  while (!to_visitor_.empty()) {
    long long left = deadline - MonotonicMs();
    if (left <= 0 || !Flush(STDOUT_FILENO, to_visitor_)) return;
    if (to_visitor_.empty()) return;
    struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    poll(&out, 1, static_cast<int>(left));
  }
}

RelayOutcome Relay::Run(bool lines) {
  MakeTerminalRaw(STDIN_FILENO, saved_);
  SetNonBlocking(STDIN_FILENO);
  SetNonBlocking(STDOUT_FILENO);
  WatchForApplications(pickup_);  // before the program can write one
  pid_ = StartProgram(dir_, slave_path_, lines);
  limits_.Start(MonotonicMs());
  while (!limits_.ending() && !program_closed_) RelayOnce();
  if (limits_.ending()) {
    master_.Reset();  // the program's terminal hangs up
    kill(pid_, SIGHUP);
  } else {
    FlushLastOutput();
  }
  RelayOutcome outcome;
  outcome.wait_status = EndProgram(pid_, kEndGraceMs);
  pid_ = -1;
  outcome.end = limits_.end();
  outcome.pickup_failure = pickup_.failure;
  return outcome;
}

}  // namespace

RelayOutcome RunThroughRelay(const std::string& dir, int idle_seconds, int max_time_seconds,
                             bool lines) {
  Relay relay(dir, idle_seconds, max_time_seconds);
  return relay.Run(lines);
}
