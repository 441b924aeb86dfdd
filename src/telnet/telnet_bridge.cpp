#include "telnet/telnet_bridge.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "posix/monotonic_clock.h"
#include "posix/signal_notes.h"
#include "posix/terminal_start.h"
#include "telnet/telnet_reader.h"
#include "telnet/telnet_writer.h"

namespace {

constexpr size_t kMaxPending = 65536;      // bytes held per direction before reading stops
constexpr int64_t kSettleMs = 1000;        // the wait for the client's answers at the start
constexpr int64_t kFlushLimitMs = 5000;    // the last output waits this long for a slow client
constexpr int64_t kHangUpGraceMs = 30000;  // a hung-up program that lingers longer is killed
constexpr int kLargestWindow = 1000;       // rows or columns; larger sizes are not believed

constexpr unsigned kChildEnded = 1, kStop = 2;
constexpr SignalNote kNoted[] = {
    {SIGCHLD, kChildEnded}, {SIGHUP, kStop}, {SIGTERM, kStop}, {SIGINT, kStop}};

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + strerror(errno));
}

void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    Fail("making a descriptor non-blocking");
}

enum class Moved { kSome, kNothing, kClosed };

// Writes what `fd` takes of `pending` without blocking.
Moved Send(int fd, bool socket, std::string& pending) {
  while (!pending.empty()) {
    ssize_t n = socket ? send(fd, pending.data(), pending.size(), MSG_NOSIGNAL)
                       : write(fd, pending.data(), pending.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Moved::kNothing;
    if (n <= 0) return Moved::kClosed;
    pending.erase(0, static_cast<size_t>(n));
  }
  return Moved::kSome;
}

// Reads what `fd` has, appending it to `into`.
Moved Receive(int fd, std::string& into) {
  char buffer[16384];
  ssize_t n;
  do {
    n = read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Moved::kNothing;
  if (n <= 0) return Moved::kClosed;  // end of input, or EIO: that side is gone
  into.append(buffer, static_cast<size_t>(n));
  return Moved::kSome;
}

int Poll(struct pollfd* fds, nfds_t count, int64_t timeout_ms) {
  int n = poll(fds, count, static_cast<int>(timeout_ms < 0 ? -1 : timeout_ms));
  if (n < 0 && errno != EINTR) Fail("waiting for the connection");
  return n;
}

class Bridge {
 public:
  explicit Bridge(const BridgeSetup& setup) : setup_(setup), socket_(setup.socket) {}
  BridgeOutcome Run();

 private:
  void Settle();
  void Start();
  void RelayOnce();
  void TakeClient();
  void TakeProgram();
  void HandleSignals();
  void HangUp(const std::string& why);
  void FlushLast();
  int WaitForProgram();

  const BridgeSetup& setup_;
  int socket_;
  TelnetReader reader_;
  SessionChild child_;
  std::string to_program_;  // keys the terminal has not taken yet
  std::string to_client_;   // telnet bytes the connection has not taken yet
  std::string closed_;      // why the connection ended first
  bool client_gone_ = false;
  bool program_gone_ = false;  // its side of the terminal is closed: all its output is read
  bool child_ended_ = false;
};

// Sends the door's opening and waits for the client to name its terminal and size, at most
// kSettleMs: a client that negotiates nothing starts after that, at 80x25.
void Bridge::Settle() {
  StartTelnetNegotiation(reader_, to_client_);
  int64_t deadline = MonotonicMs() + kSettleMs;
  while (!TelnetSettled(reader_) && reader_.error.empty() && !client_gone_) {
    int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    if (Send(socket_, true, to_client_) == Moved::kClosed) client_gone_ = true;
    // Keys typed meanwhile wait for the program, as many as a running session holds.
    short events = static_cast<short>((to_program_.size() < kMaxPending ? POLLIN : 0) |
                                      (to_client_.empty() ? 0 : POLLOUT));
    struct pollfd fds[2] = {{socket_, events, 0}, {SignalNotesFd(), POLLIN, 0}};
    if (Poll(fds, 2, left) <= 0) continue;
    if (fds[1].revents & POLLIN && TakeSignalNotes() & kStop) client_gone_ = true;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) TakeClient();
  }
}

void Bridge::Start() {
  std::vector<std::string> environment = setup_.environment;
  if (setup_.add_environment) setup_.add_environment(reader_, environment, setup_.context);
  auto sane = [](int n) { return n > 0 && n <= kLargestWindow; };
  bool sized = sane(reader_.columns) && sane(reader_.rows);
  reader_.size_changed = false;
  child_ = StartOnTerminal(setup_.program, setup_.args, environment,
                           static_cast<unsigned short>(sized ? reader_.rows : 25),
                           static_cast<unsigned short>(sized ? reader_.columns : 80));
}

void Bridge::TakeClient() {
  std::string bytes;
  Moved took = Receive(socket_, bytes);
  if (took == Moved::kClosed) {
    client_gone_ = true;
    return;
  }
  FeedTelnet(reader_, bytes, to_program_, to_client_);
  if (!reader_.error.empty()) return;
  if (reader_.size_changed && child_.master) {
    reader_.size_changed = false;
    if (reader_.columns > 0 && reader_.columns <= kLargestWindow && reader_.rows > 0 &&
        reader_.rows <= kLargestWindow) {
      struct winsize size = {static_cast<unsigned short>(reader_.rows),
                             static_cast<unsigned short>(reader_.columns), 0, 0};
      ioctl(child_.master.Get(), TIOCSWINSZ, &size);  // the kernel tells the program
    }
  }
}

// Reads the program's output; once it has ended, everything it left is read before its side
// counts as closed.
void Bridge::TakeProgram() {
  Moved took;
  do {
    std::string bytes;
    took = Receive(child_.master.Get(), bytes);
    if (took == Moved::kSome) {
      child_.slave.Reset();  // the program holds its terminal now
      AppendTelnetData(to_client_, bytes, setup_.negotiate ? TelnetBinaryOut(reader_) : true);
    }
  } while (took == Moved::kSome && child_ended_ && to_client_.size() < kMaxPending);
  if (took == Moved::kClosed || (child_ended_ && took == Moved::kNothing)) program_gone_ = true;
}

void Bridge::HandleSignals() {
  unsigned noted = TakeSignalNotes();
  if (noted & kChildEnded) {
    child_ended_ = true;
    child_.slave.Reset();
  }
  if (noted & kStop) HangUp("the door was told to stop");
}

// The program's terminal goes away: it gets SIGHUP and ends as a visitor's hang-up.
void Bridge::HangUp(const std::string& why) {
  if (closed_.empty()) closed_ = why;
  child_.master.Reset();
  child_.slave.Reset();
  if (child_.pid > 0) kill(child_.pid, SIGHUP);
}

void Bridge::RelayOnce() {
  short master_events = static_cast<short>((to_client_.size() < kMaxPending ? POLLIN : 0) |
                                           (to_program_.empty() ? 0 : POLLOUT));
  short socket_events = static_cast<short>((to_program_.size() < kMaxPending ? POLLIN : 0) |
                                           (to_client_.empty() ? 0 : POLLOUT));
  struct pollfd fds[3] = {{socket_, socket_events, 0},
                          {child_.master.Get(), master_events, 0},
                          {SignalNotesFd(), POLLIN, 0}};
  bool draining = child_ended_ && to_client_.size() < kMaxPending;
  if (Poll(fds, 3, draining ? 0 : -1) < 0) return;
  if (fds[2].revents & POLLIN) HandleSignals();
  if (!child_.master) return;
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) TakeClient();
  if (client_gone_) return HangUp("the visitor's connection closed");
  if (!reader_.error.empty()) return HangUp(reader_.error);
  if (Send(child_.master.Get(), false, to_program_) == Moved::kClosed) to_program_.clear();
  if (fds[1].revents & (POLLIN | POLLHUP | POLLERR) || child_ended_) TakeProgram();
  if (Send(socket_, true, to_client_) == Moved::kClosed) {
    client_gone_ = true;
    HangUp("the visitor's connection closed");
  }
}

// The last output of a program that ended, given a few seconds to reach a slow client.
void Bridge::FlushLast() {
  int64_t deadline = MonotonicMs() + kFlushLimitMs;
  while (!to_client_.empty() && !client_gone_) {
    if (Send(socket_, true, to_client_) == Moved::kClosed) return;
    int64_t left = deadline - MonotonicMs();
    if (to_client_.empty() || left <= 0) return;
    struct pollfd out = {socket_, POLLOUT, 0};
    Poll(&out, 1, left);
  }
}

// Reaps the program; one that lingers kHangUpGraceMs after its hang-up is killed.
int Bridge::WaitForProgram() {
  int64_t deadline = MonotonicMs() + kHangUpGraceMs;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child_.pid, &status, WNOHANG);
    if (done == child_.pid) return status;
    if (done < 0 && errno != EINTR) Fail("waiting for the session");
    int64_t left = deadline - MonotonicMs();
    if (left <= 0) {
      kill(child_.pid, SIGKILL);
      while (waitpid(child_.pid, &status, 0) < 0)
        if (errno != EINTR) Fail("waiting for the session");
      return status;
    }
    struct pollfd wake = {SignalNotesFd(), POLLIN, 0};
    Poll(&wake, 1, left);
    TakeSignalNotes();
  }
}

BridgeOutcome Bridge::Run() {
  if (!InstallSignalNotes(kNoted, sizeof kNoted / sizeof kNoted[0]))
    Fail("installing signal handlers");
  if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) Fail("ignoring SIGPIPE");
  SetNonBlocking(socket_);
  if (setup_.negotiate) Settle();
  Start();
  if (client_gone_) HangUp("the visitor's connection closed");
  if (!reader_.error.empty()) HangUp(reader_.error);
  while (child_.master && !program_gone_) RelayOnce();
  if (program_gone_) FlushLast();
  child_.master.Reset();
  BridgeOutcome outcome;
  outcome.wait_status = WaitForProgram();
  outcome.closed = closed_;
  return outcome;
}

}  // namespace

BridgeOutcome RunTelnetBridge(const BridgeSetup& setup) {
  Bridge bridge(setup);
  return bridge.Run();
}
