#include "terminal/posix/line_terminal.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/line_report.h"
#include "terminal/posix/terminal_console.h"
#include "terminal/posix/terminal_mode.h"
#include "terminal/posix/terminal_signals.h"

namespace {

constexpr int kInFd = STDIN_FILENO;
constexpr int kOutFd = STDOUT_FILENO;
// A line longer than this (only input that is not a terminal can send one; a terminal's line
// editing holds 4,096 bytes) is cut there, and the rest of it up to its line end dropped.
constexpr size_t kMaxLine = 65536;
constexpr char kBreakReport[] = "^C\r\n";

[[noreturn]] void FailSetUp(const char* what) {
  std::fprintf(stderr, "qel: %s: %s\n", what, strerror(errno));
  RestoreTerminal(kOutFd);
  std::exit(kExitNoTerminal);
}

void RestoreAtExit() {
  RestoreTerminal(kOutFd);
}

// Whether the terminal on `fd` shows Ctrl-C as "^C" itself when it sends SIGINT.
bool EchoesControlKeys(int fd) {
  struct termios modes;
  return isatty(fd) && tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ECHO) &&
         (modes.c_lflag & ECHOCTL);
}

class LineTerminal : public LineDevice {
 public:
  explicit LineTerminal(bool terminal_input)
      : terminal_input_(terminal_input), echoed_(terminal_input && isatty(kOutFd)) {}

  void Write(std::string_view text) override;
  int LineWidth() override;
  bool ReadLine(std::string& line) override;
  [[noreturn]] void InputEnded() override;
  bool BreakPending() override { return break_pending_ || InterruptNoted(); }
  [[noreturn]] void Exit(int exit_code, const std::string& report) override;

 private:
  bool TakeLine(std::string& line);
  void ReadInput();
  void HandleSignals();
  [[noreturn]] void Leave(int exit_code);

  bool terminal_input_;            // standard input is a terminal, in line mode
  bool echoed_;                    // and the output goes to it, where it echoes each line
  std::string pending_;            // bytes read, not yet handed out as a line
  bool input_ended_ = false;       // end of input seen
  size_t open_line_ = 0;           // bytes of pending_'s last line, which has no line end yet
  bool skip_to_line_end_ = false;  // the rest of a line cut at kMaxLine is being dropped
  bool break_pending_ = false;     // SIGINT came by the keyboard, not yet acted on
  bool break_by_signal_ = false;   // so the terminal has shown "^C" already
  bool at_line_start_ = true;      // what is shown ends with a line end (ours or the echo's)
};

// Asked anew for every line: the terminal may have been resized since.
int LineTerminal::LineWidth() {
  int columns = 0, rows = 0;
  if (!isatty(kOutFd) || !TerminalSize(kOutFd, columns, rows)) return 0;
  return columns;
}

void LineTerminal::Write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(kOutFd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      if (errno != EIO && errno != EPIPE)
        std::fprintf(stderr, "qel: writing the terminal: %s\n", strerror(errno));
      Leave(kExitHangUp);  // nobody reads any more
    }
    at_line_start_ = text[static_cast<size_t>(n) - 1] == '\n';
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Hands out the next complete line of `pending_`, or the last one without its line end once the
// input has ended.
bool LineTerminal::TakeLine(std::string& line) {
  size_t end = pending_.find('\n');
  if (end == std::string::npos && !(input_ended_ && !pending_.empty())) return false;
  line = pending_.substr(0, end);
  pending_.erase(0, end == std::string::npos ? end : end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();  // a CR LF line end from a file
  return true;
}

void LineTerminal::ReadInput() {
  char buffer[4096];
  ssize_t n = read(kInFd, buffer, sizeof buffer);
  if (n == 0) input_ended_ = true;
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    if (errno != EIO) std::fprintf(stderr, "qel: reading the terminal: %s\n", strerror(errno));
    Leave(kExitHangUp);  // EIO: the terminal hung up
  }
  for (ssize_t i = 0; i < n; ++i) {
    char c = buffer[i];
    if (skip_to_line_end_) {
      skip_to_line_end_ = c != '\n';
      continue;
    }
    pending_ += c;
    open_line_ = c == '\n' ? 0 : open_line_ + 1;
    if (open_line_ >= kMaxLine) {
      pending_ += '\n';
      open_line_ = 0;
      skip_to_line_end_ = true;
    }
  }
}

bool LineTerminal::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    if (InterruptNoted()) HandleSignals();
    if (break_pending_) return true;  // the caller acts on it
    if (TakeLine(line)) {
      // Where nothing echoes the line (a file or pipe on either side), its line end is written,
      // so that the next question still starts a line of its own.
      if (!echoed_) Write("\n");
      at_line_start_ = true;
      return true;
    }
    if (input_ended_) return false;
    struct pollfd fds[2] = {{kInFd, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "qel: waiting for the terminal: %s\n", strerror(errno));
      Leave(kExitHangUp);
    }
    if (fds[1].revents & POLLIN) HandleSignals();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
  }
}

void LineTerminal::HandleSignals() {
  unsigned noted = TakeTerminalSignals();
  if (noted & kSignalInterrupt) {
    break_pending_ = true;
    break_by_signal_ = true;
  }
  if (noted & kSignalHangUp) Leave(kExitHangUp);
  if (noted & kSignalTerminate) Leave(kExitTerminated);
  if (noted & kSignalStop) {
    RestoreTerminal(kOutFd);
    StopProcess();
    noted |= kSignalContinue;
  }
  // Whoever had the terminal meanwhile may have changed its modes.
  if ((noted & kSignalContinue) && terminal_input_ && !EnterLineMode(kInFd)) Leave(kExitHangUp);
}

// The report in plain lines (words after a run-time error's), on a line of its own; the "^C" of a
// break that the terminal has shown already is not written twice.
void LineTerminal::Exit(int exit_code, const std::string& report) {
  std::string text;
  if (report == kBreakReport && break_by_signal_ && EchoesControlKeys(kInFd)) {
    text = "\n";  // ends the line of the terminal's own "^C"
  } else {
    text = LineReport(exit_code, report);
    if (!at_line_start_ && !text.empty()) text.insert(0, "\n");
  }
  Write(text);
  RestoreTerminal(kOutFd);
  std::exit(exit_code);
}

void LineTerminal::InputEnded() {
  Write(std::string(at_line_start_ ? "" : "\n") + kInputEndedWords);
  Leave(kExitHangUp);
}

// The ways out that the program does not choose: its temporary files go with it.
void LineTerminal::Leave(int exit_code) {
  RunLeaveCleanup();
  RestoreTerminal(kOutFd);
  std::exit(exit_code);
}

}  // namespace

bool TerminalIsDumb() {
  const char* term = getenv("TERM");
  return term && std::strcmp(term, "dumb") == 0;
}

std::unique_ptr<LineDevice> OpenLineTerminal(bool asked) {
  bool terminal_input = isatty(kInFd);
  if (!asked && !(terminal_input && isatty(kOutFd))) {
    std::fputs(kNoTerminalWords, stderr);
    std::exit(kExitNoTerminal);
  }
  if (!InstallTerminalSignals()) FailSetUp("installing signal handlers");
  if (std::atexit(RestoreAtExit) != 0) FailSetUp("registering the terminal restore");
  if (terminal_input && !EnterLineMode(kInFd)) FailSetUp("switching the terminal to line mode");
  return std::make_unique<LineTerminal>(terminal_input);
}
