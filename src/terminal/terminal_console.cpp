#include "terminal/terminal_console.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "terminal/cp437.h"
#include "terminal/frame_renderer.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_colors.h"
#include "terminal/terminal_mode.h"
#include "terminal/terminal_pacing.h"
#include "terminal/terminal_signals.h"
#include "vga/vga.h"

namespace {

constexpr int kInFd = STDIN_FILENO;
constexpr int kOutFd = STDOUT_FILENO;
constexpr int64_t kNoDeadline = -1;

// Microseconds on the monotonic clock.
int64_t NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

[[noreturn]] void FailSetUp(const char* what) {
  std::fprintf(stderr, "qel: %s: %s\n", what, strerror(errno));
  RestoreTerminal(kOutFd);
  std::exit(kExitNoTerminal);
}

// atexit: whatever ends the process, the terminal is given back (a no-op after Exit did it).
void RestoreAtExit() {
  RestoreTerminal(kOutFd);
}

class TerminalConsole : public ConsoleDevice {
 public:
  explicit TerminalConsole(ColorMode mode);

  int WaitKey() override;
  void Sleep(unsigned ms) override;
  bool BreakPending() override { return break_pending_ || InterruptNoted(); }
  void Beep() override { beep_pending_ = true; }
  [[noreturn]] void Exit(int exit_code, const std::string& report) override;

 private:
  void Present();
  void Pump(int64_t deadline_us);
  void ReadInput();
  void HandleSignals();
  void CheckSize();
  void WriteOrHangUp(const std::string& bytes);
  [[noreturn]] void Leave(int exit_code, const std::string& report, bool terminal_alive);

  FrameRenderer renderer_;
  KeyDecoder decoder_{};
  std::deque<int> keys_;          // decoded key codes, oldest first
  bool break_pending_ = false;    // Ctrl-C typed, not yet acted on
  bool beep_pending_ = false;     // a BEL goes out with the next frame
  bool too_small_ = false;        // the terminal is below 80x25: a notice instead of the screen
  bool notice_shown_ = false;     // that notice is on the terminal
  int columns_ = 0, rows_ = 0;    // the terminal's size, 0 when it reports none
  int64_t last_deadline_us_ = 0;  // where the last Sleep ended, for chaining pauses
  bool program_exit_ = false;     // the program itself ends (Exit), not a signal or the terminal
};

TerminalConsole::TerminalConsole(ColorMode mode) {
  ResetVga();
  StartRenderer(renderer_, mode);
  CheckSize();
  Present();
}

// Shows the adapter's state: one write with the changed cells, the cursor and a pending BEL.
void TerminalConsole::Present() {
  std::string out;
  if (beep_pending_) out += '\a';
  beep_pending_ = false;
  if (too_small_) {
    if (!notice_shown_) {
      const std::string notice = "qel needs a terminal of 80x25 or more";
      int row = rows_ / 2 + 1;
      int column = columns_ > static_cast<int>(notice.size())
                       ? (columns_ - static_cast<int>(notice.size())) / 2 + 1
                       : 1;
      out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J\x1b[" + std::to_string(row) + ";" +
             std::to_string(column) + "H" + notice;
      notice_shown_ = true;
    }
  } else {
    RenderFrame(renderer_, Video(), DacTable(), CursorShown(), out);
  }
  if (!out.empty()) WriteOrHangUp(out);
}

int TerminalConsole::WaitKey() {
  Present();
  for (;;) {
    if (InterruptNoted()) HandleSignals();
    if (break_pending_) {
      break_pending_ = false;
      return kBreakRequest;
    }
    if (!keys_.empty()) {
      int code = keys_.front();
      keys_.pop_front();
      return code;
    }
    Pump(kNoDeadline);
  }
}

void TerminalConsole::Sleep(unsigned ms) {
  Present();
  int64_t deadline = PauseDeadline(last_deadline_us_, NowUs(), int64_t{ms} * 1000);
  while (NowUs() < deadline) Pump(deadline);
  last_deadline_us_ = deadline;
}

// Waits until input, a signal, the deadline (kNoDeadline: none) or a lone ESC's timeout, and
// takes what came. Blocks in poll: no CPU while idle.
void TerminalConsole::Pump(int64_t deadline_us) {
  int64_t now = NowUs();
  int timeout_ms = -1;
  if (deadline_us != kNoDeadline)
    timeout_ms = deadline_us <= now ? 0 : static_cast<int>((deadline_us - now + 999) / 1000);
  int escape_ms = KeyDecoderTimeout(decoder_, static_cast<uint64_t>(now / 1000));
  if (escape_ms >= 0 && (timeout_ms < 0 || escape_ms < timeout_ms)) timeout_ms = escape_ms;
  struct pollfd fds[2] = {{kInFd, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) < 0) {
    if (errno == EINTR) return;
    std::fprintf(stderr, "qel: waiting for the terminal: %s\n", strerror(errno));
    Leave(kExitHangUp, "", true);
  }
  if (fds[1].revents & POLLIN) HandleSignals();
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
  std::vector<int> codes;
  ExpireKeyBytes(decoder_, static_cast<uint64_t>(NowUs() / 1000), codes);
  keys_.insert(keys_.end(), codes.begin(), codes.end());
}

void TerminalConsole::ReadInput() {
  char buffer[4096];
  ssize_t n = read(kInFd, buffer, sizeof buffer);
  if (n == 0) Leave(kExitHangUp, "", true);  // end of input: nobody can type any more
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    if (errno != EIO) std::fprintf(stderr, "qel: reading the terminal: %s\n", strerror(errno));
    Leave(kExitHangUp, "", false);  // EIO: the terminal hung up
  }
  std::vector<int> codes;
  FeedKeyBytes(decoder_, std::string_view(buffer, static_cast<size_t>(n)),
               static_cast<uint64_t>(NowUs() / 1000), codes);
  for (int code : codes) {
    if (code == kBreakRequest)
      break_pending_ = true;
    else
      keys_.push_back(code);
  }
}

void TerminalConsole::HandleSignals() {
  unsigned noted = TakeTerminalSignals();
  if (noted & kSignalInterrupt) break_pending_ = true;
  if (noted & kSignalHangUp) Leave(kExitHangUp, "", false);
  if (noted & kSignalTerminate) Leave(kExitTerminated, "", true);
  if (noted & kSignalStop) {
    if (!RestoreTerminal(kOutFd)) Leave(kExitHangUp, "", false);
    StopProcess();
    noted |= kSignalContinue;
  }
  if (noted & kSignalContinue) {
    // Whoever had the terminal meanwhile may have changed its modes and contents.
    if (!EnterRawMode(kInFd)) Leave(kExitHangUp, "", false);
    InvalidateRenderer(renderer_);
    notice_shown_ = false;
  }
  if (noted & kSignalResize) {
    CheckSize();
    InvalidateRenderer(renderer_);  // terminals rewrap or crop their contents on a resize
  }
  if (noted & (kSignalContinue | kSignalResize)) Present();
}

void TerminalConsole::CheckSize() {
  if (!TerminalSize(kOutFd, columns_, rows_)) {
    // Some pseudo-terminals report no size; the screen is then painted and may be cropped.
    columns_ = rows_ = 0;
    too_small_ = false;
    return;
  }
  bool small = (columns_ > 0 && columns_ < kScreenColumns) || (rows_ > 0 && rows_ < kScreenRows);
  if (small != too_small_) notice_shown_ = false;
  too_small_ = small;
}

// One frame in one write; a short write goes on from where it stopped. A terminal that is gone
// (EIO, EPIPE) ends the program as a hang-up.
void TerminalConsole::WriteOrHangUp(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(kOutFd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (errno != EIO && errno != EPIPE)
        std::fprintf(stderr, "qel: writing the terminal: %s\n", strerror(errno));
      Leave(kExitHangUp, "", false);
    }
    done += static_cast<size_t>(n);
  }
}

void TerminalConsole::Exit(int exit_code, const std::string& report) {
  program_exit_ = true;
  Leave(exit_code, report, true);
}

// The last frame, the terminal cursor on the virtual cursor's cell, then the terminal given back,
// then the report in the terminal's own colours (readable even when a fade left the DAC black).
void TerminalConsole::Leave(int exit_code, const std::string& report, bool terminal_alive) {
  if (!program_exit_) RunLeaveCleanup();  // the program's own ends deal with their files
  if (terminal_alive) {
    std::string out;
    if (beep_pending_) out += '\a';
    beep_pending_ = false;
    if (!too_small_) {
      RenderFrame(renderer_, Video(), DacTable(), CursorShown(), out);
      if (program_exit_) {
        MoveTerminalCursor(renderer_, Video().cursor_column, Video().cursor_row, out);
      } else {  // no picture reaches row 25: the shell's prompt gets a line of its own there
        MoveTerminalCursor(renderer_, 1, kScreenRows, out);
      }
    }
    WriteOrHangUp(out);
  }
  // On a hang-up this may fail: the terminal is gone, and there is nobody left to tell.
  bool restored = RestoreTerminal(kOutFd);
  if (terminal_alive && restored) {
    std::string text;
    for (unsigned char c : report) {  // CP437 text with CR LF line ends
      if (c == 13 || c == 10)
        text += static_cast<char>(c);
      else
        text += Cp437Utf8(c);
    }
    WriteOrHangUp(text);
  }
  std::exit(exit_code);
}

}  // namespace

std::unique_ptr<ConsoleDevice> OpenTerminalConsole() {
  if (!isatty(kInFd) || !isatty(kOutFd)) {
    std::fputs("qel: standard input and output must be a terminal\n", stderr);
    std::exit(kExitNoTerminal);
  }
  // A dumb terminal prints escape sequences as text: the screens would be unreadable and the
  // cursor could not be placed. Refused before anything is written or any mode changed.
  const char* term = getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) {
    std::fputs("qel: the terminal (TERM=dumb) cannot place the cursor or show colours\n", stderr);
    std::exit(kExitNoTerminal);
  }
  if (!InstallTerminalSignals()) FailSetUp("installing signal handlers");
  if (std::atexit(RestoreAtExit) != 0) FailSetUp("registering the terminal restore");
  if (!EnterRawMode(kInFd)) FailSetUp("switching the terminal to raw mode");
  return std::make_unique<TerminalConsole>(
      ChooseColorMode(getenv("COLORTERM"), term, getenv("STY")));
}
