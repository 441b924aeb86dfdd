#include "terminal/posix/terminal_console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "posix/monotonic_clock.h"
#include "terminal/bbs_output.h"
#include "terminal/frame_renderer.h"
#include "terminal/key_decoder.h"
#include "terminal/line_report.h"
#include "terminal/posix/terminal_mode.h"
#include "terminal/posix/terminal_signals.h"
#include "terminal/posix/terminfo_file.h"
#include "terminal/terminal_colors.h"
#include "terminal/terminal_pacing.h"
#include "terminal/waiting_console.h"
#include "vga/cp437.h"
#include "vga/vga.h"

namespace {

constexpr int kInFd = STDIN_FILENO;
constexpr int kOutFd = STDOUT_FILENO;
constexpr char kDeviceAttributesRequest[] = "\x1b[c";  // answered ESC [ ? ... c
constexpr char kTerminalReset[] = "\x1b[0m\x1b[?25h";  // default colours, cursor shown
constexpr int64_t kSignalFlushUs = 1'000'000;  // the last output's wait when a signal ends the run
constexpr int64_t kStopFlushUs = 1'000'000;    // the output's wait before a stop from outside
constexpr int64_t kLastAnswersUs = 500'000;    // the wait for answers still due on the way out

int64_t NowUs() {
  return MonotonicUs();
}

[[noreturn]] void FailSetUp(const char* what) {
  std::fprintf(stderr, "qel: %s: %s\n", what, strerror(errno));
  RestoreTerminal(kOutFd);
  std::exit(kExitNoTerminal);
}

// A descriptor of its own on the terminal of standard output, non-blocking, so that a terminal
// that reads slowly never holds the program in a write. Standard output's own descriptor is shared
// with the shell, which must not find it non-blocking afterwards. Where the terminal cannot be
// opened again by its name (or the name leads elsewhere), standard output is used as it is, and
// writes block as they always did.
int OpenNonBlockingOutput() {
  const char* name = ttyname(kOutFd);
  if (name == nullptr) return kOutFd;
  int fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kOutFd;
  struct stat opened, out;
  if (fstat(fd, &opened) != 0 || fstat(kOutFd, &out) != 0 || !S_ISCHR(opened.st_mode) ||
      opened.st_rdev != out.st_rdev) {
    close(fd);
    return kOutFd;
  }
  return fd;
}

// Whether row `row` (1-25) of `v` shows no glyph at all.
bool RowIsBlank(const TextScreen& v, int row) {
  for (const TextCell& cell : v.cells[row - 1])
    if (Cp437ToUnicode(cell.ch) != U' ') return false;
  return true;
}

// atexit: whatever ends the process, the terminal is given back (a no-op after Exit did it).
void RestoreAtExit() {
  RestoreTerminal(kOutFd);
}

class TerminalConsole : public WaitingConsole {
 public:
  TerminalConsole(ColorMode mode, bool background_erase, bool bbs, bool bbs_palette, int out_fd);

  bool BreakPending() override { return break_pending_ || InterruptNoted(); }
  void Beep() override { beep_pending_ = true; }
  [[noreturn]] void Exit(int exit_code, const std::string& report) override;

 private:
  void Show(bool key_wait) override {
    key_wait_ = key_wait;
    Present();
  }
  void Pump(int64_t deadline_us) override;
  void TakeOutsideBreak() override {
    if (InterruptNoted()) HandleSignals();
  }
  int64_t ClockUs() const override { return NowUs(); }
  void Present();
  void SendFrames();
  std::string BuildFrame(size_t budget);
  bool AdapterChanged() const;
  bool WritePending();
  bool WaitForOutput(int64_t deadline_us);
  void TakeLastAnswers();
  // Tells the crash handler how many answers the terminal owes (none from a silent one).
  void NoteOwed() { NoteAnswersOwed(pacer_.terminal == TerminalAnswers::kSilent ? 0 : pacer_.due); }
  void ReadInput();
  void HandleSignals();
  void CheckSize();
  std::string SmallTerminalExit();
  [[noreturn]] void Leave(int exit_code, const std::string& report, bool terminal_alive);

  FrameRenderer renderer_;
  KeyDecoder decoder_{};
  FramePacer pacer_{};
  int out_fd_;                  // the terminal, opened non-blocking where that could be done
  std::string out_pending_;     // bytes handed to the terminal, not yet all taken
  size_t out_done_ = 0;         // how many of out_pending_ it has taken
  bool frame_wanted_ = false;   // the adapter may show what the terminal was not yet sent
  bool key_wait_ = false;       // in WaitKey: the state shown now stands until a key comes
  bool beep_pending_ = false;   // a BEL goes out with the next frame
  bool too_small_ = false;      // the terminal is below 80x25: a notice instead of the screen
  bool notice_shown_ = false;   // that notice is on the terminal
  int columns_ = 0, rows_ = 0;  // the terminal's size, 0 when it reports none
  bool program_exit_ = false;   // the program itself ends (Exit), not a signal or the terminal
  // The adapter's state when the renderer last looked at it, so that an unchanged state costs
  // one comparison instead of a render (keys typed far ahead, e.g. a paste, each ask for a frame).
  TextScreen sent_video_{};
  uint8_t sent_dac_[3 * 256] = {};
  bool sent_cursor_shown_ = false;
  bool sent_whole_ = false;  // that state went out whole, not cut short by a frame's budget
};

TerminalConsole::TerminalConsole(ColorMode mode, bool background_erase, bool bbs, bool bbs_palette,
                                 int out_fd)
    : out_fd_(out_fd) {
  StartRenderer(renderer_, mode, background_erase, bbs, bbs_palette);
  CheckSize();
  StartPacer(pacer_, NowUs());
  // A terminal that opens smaller (80x24 is many a default) is asked for 80x25 and gets its own
  // size back at the end; one that does not take the request keeps the notice, which says what
  // to do.
  if (too_small_) {
    out_pending_ = ResizeRequest(std::max(columns_, kScreenColumns), std::max(rows_, kScreenRows));
    GiveSizeBackAtEnd(columns_, rows_);
  }
  out_pending_ += kDeviceAttributesRequest;  // the start-up request, ahead of the first frame
  Present();
}

// Asks for the adapter's state to be shown; it goes out as soon as the terminal can take it.
void TerminalConsole::Present() {
  frame_wanted_ = true;
  SendFrames();
}

// Hands the terminal what it can take now without waiting: the rest of the last frame, then, when
// the pacing allows, a frame of the newest state built against what was sent before. States the
// link cannot carry in time are thereby skipped, never queued.
void TerminalConsole::SendFrames() {
  while (WritePending() && frame_wanted_ && MaySendFrame(pacer_, NowUs(), key_wait_)) {
    frame_wanted_ = false;
    std::string frame = BuildFrame(FrameBudget(pacer_, NowUs(), key_wait_));
    if (frame.empty()) return;
    if (RequestAfterFrame(pacer_, NowUs(), frame.size())) frame += kDeviceAttributesRequest;
    NoteOwed();
    out_pending_ = std::move(frame);
    out_done_ = 0;
  }
}

// The bytes that bring the terminal to the adapter's state: the changed cells, the cursor and a
// pending BEL, or the notice of a terminal too small. A frame cut short by `budget` leaves a frame
// wanted, which goes on from there.
std::string TerminalConsole::BuildFrame(size_t budget) {
  std::string out;
  if (beep_pending_) out += '\a';
  beep_pending_ = false;
  if (too_small_) {
    if (!notice_shown_) {
      out += TooSmallNotice("qel needs a terminal of 80x25 or more; this one is " +
                                std::to_string(columns_) + "x" + std::to_string(rows_) +
                                ". Make its window larger, or run qel.exe --lines.",
                            columns_, rows_);
      notice_shown_ = true;
    }
  } else if (AdapterChanged()) {
    sent_video_ = Adapter().Text();
    std::memcpy(sent_dac_, Adapter().DacTable(), sizeof sent_dac_);
    sent_cursor_shown_ = Adapter().CursorShown();
    sent_whole_ = RenderFrame(renderer_, sent_video_, sent_dac_, sent_cursor_shown_, out, budget);
    if (!sent_whole_) frame_wanted_ = true;
  }
  return out;
}

bool TerminalConsole::AdapterChanged() const {
  const TextScreen& v = Adapter().Text();
  return !sent_whole_ || renderer_.repaint_all || Adapter().CursorShown() != sent_cursor_shown_ ||
         std::memcmp(&v, &sent_video_, sizeof v) != 0 ||
         std::memcmp(Adapter().DacTable(), sent_dac_, sizeof sent_dac_) != 0;
}

// Writes what the terminal takes of the pending bytes without blocking; true when none are left.
// A terminal that is gone (EIO, EPIPE) ends the program as a hang-up.
bool TerminalConsole::WritePending() {
  while (out_done_ < out_pending_.size()) {
    ssize_t n = write(out_fd_, out_pending_.data() + out_done_, out_pending_.size() - out_done_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      NoteWrite(pacer_, NowUs(), 0, true);
      return false;
    }
    if (n <= 0) {
      if (n == 0) errno = EIO;
      if (errno != EIO && errno != EPIPE)
        std::fprintf(stderr, "qel: writing the terminal: %s\n", strerror(errno));
      Leave(kExitHangUp, "", false);
    }
    out_done_ += static_cast<size_t>(n);
    NoteWrite(pacer_, NowUs(), static_cast<size_t>(n), out_done_ < out_pending_.size());
  }
  out_pending_.clear();
  out_done_ = 0;
  return true;
}

// On the way out: waits until the terminal has taken every pending byte, or until `deadline_us`
// (kNoDeadline: none), SIGTERM or SIGHUP. Returns whether all went out.
bool TerminalConsole::WaitForOutput(int64_t deadline_us) {
  while (!WritePending()) {
    int timeout_ms = -1;
    if (deadline_us != kNoDeadline) {
      int64_t left = deadline_us - NowUs();
      if (left <= 0) return false;
      timeout_ms = static_cast<int>((left + 999) / 1000);
    }
    struct pollfd fds[2] = {{out_fd_, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return false;
    if (TakeTerminalSignals() & (kSignalTerminate | kSignalHangUp | kSignalEnd)) return false;
  }
  return true;
}

// Before the terminal goes back to whoever comes next: waits for the answers still due (at most
// kLastAnswersUs), so that none arrives at the shell as typed text. Keys typed meanwhile are
// dropped with them.
void TerminalConsole::TakeLastAnswers() {
  int64_t deadline = NowUs() + kLastAnswersUs;
  int64_t silence = pacer_.started_us + kSilenceUs;
  if (pacer_.terminal == TerminalAnswers::kUnknown && silence < deadline)
    deadline = silence;  // a terminal still not known to answer: no longer than that
  std::vector<int> ignored;
  while (pacer_.due > 0 && pacer_.terminal != TerminalAnswers::kSilent) {
    int64_t left = deadline - NowUs();
    if (left <= 0) return;
    struct pollfd fds[2] = {{kInFd, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>((left + 999) / 1000)) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN &&
        TakeTerminalSignals() & (kSignalTerminate | kSignalHangUp | kSignalEnd))
      return;
    if (!(fds[0].revents & POLLIN)) continue;
    char buffer[256];
    ssize_t n = read(kInFd, buffer, sizeof buffer);
    if (n <= 0) return;
    FeedKeyBytes(decoder_, std::string_view(buffer, static_cast<size_t>(n)),
                 static_cast<uint64_t>(NowUs() / 1000), ignored);
    for (; decoder_.answers > 0; --decoder_.answers) NoteAnswer(pacer_, NowUs());
  }
}

// Waits until input, a signal, room for pending output, the deadline (kNoDeadline: none), a lone
// ESC's timeout or a pacing timeout, takes what came and sends what may go. Blocks in poll: no CPU
// while idle, and never in a write. While output waits for room, no frame can go whatever the
// pacing says, so its deadline (which may have passed) is left to the next round.
void TerminalConsole::Pump(int64_t deadline_us) {
  int64_t now = NowUs();
  int64_t wake_us = deadline_us;
  bool output_waits = !out_pending_.empty();
  int64_t pacing_us = frame_wanted_ && !output_waits ? PacerDeadline(pacer_) : kNoDeadline;
  if (pacing_us != kNoDeadline && (wake_us == kNoDeadline || pacing_us < wake_us))
    wake_us = pacing_us;
  int timeout_ms = -1;
  if (wake_us != kNoDeadline)
    timeout_ms = wake_us <= now ? 0 : static_cast<int>((wake_us - now + 999) / 1000);
  int escape_ms =
      KeyDecoderTimeout(decoder_, static_cast<uint64_t>(now / 1000), AnswerDue(pacer_, now));
  if (escape_ms >= 0 && (timeout_ms < 0 || escape_ms < timeout_ms)) timeout_ms = escape_ms;
  struct pollfd fds[3] = {{kInFd, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}, {out_fd_, POLLOUT, 0}};
  if (poll(fds, output_waits ? 3 : 2, timeout_ms) < 0) {
    if (errno == EINTR) return;
    std::fprintf(stderr, "qel: waiting for the terminal: %s\n", strerror(errno));
    Leave(kExitHangUp, "", true);
  }
  if (fds[1].revents & POLLIN) HandleSignals();
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    ReadInput();
  } else {  // this wait saw no input: what is pending may be resolved
    std::vector<int> codes;
    int64_t at = NowUs();
    ExpireKeyBytes(decoder_, static_cast<uint64_t>(at / 1000), AnswerDue(pacer_, at), codes);
    if (keys_.Add(codes)) break_pending_ = true;
  }
  SendFrames();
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
  int64_t now = NowUs();
  FeedKeyBytes(decoder_, std::string_view(buffer, static_cast<size_t>(n)),
               static_cast<uint64_t>(now / 1000), codes);
  for (; decoder_.answers > 0; --decoder_.answers) NoteAnswer(pacer_, now);
  NoteOwed();
  if (decoder_.cterm && renderer_.bbs && !renderer_.bbs_palette) {
    UsePaletteEntries(renderer_);  // a BBS client that turned out to redefine its palette
    frame_wanted_ = true;
  }
  if (keys_.Add(codes)) break_pending_ = true;
}

void TerminalConsole::HandleSignals() {
  unsigned noted = TakeTerminalSignals();
  if (noted & kSignalInterrupt) break_pending_ = true;
  if (noted & kSignalHangUp) Leave(kExitHangUp, "", false);
  if (noted & kSignalTerminate) Leave(kExitTerminated, "", true);
  if (noted & kSignalEnd) Leave(128 + EndSignal(), "", true);
  if (noted & kSignalStop) {
    out_pending_ += kTerminalReset;
    out_pending_ += RendererLeave(renderer_);
    if (WaitForOutput(NowUs() + kStopFlushUs)) TakeLastAnswers();
    if (!RestoreTerminal(out_fd_)) Leave(kExitHangUp, "", false);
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

// The notice is laid out anew at every size change, however small the terminal stays.
void TerminalConsole::CheckSize() {
  int old_columns = columns_, old_rows = rows_;
  if (!TerminalSize(kOutFd, columns_, rows_)) {
    // Some pseudo-terminals report no size; the screen is then painted and may be cropped.
    columns_ = rows_ = 0;
    too_small_ = false;
    return;
  }
  bool small = (columns_ > 0 && columns_ < kScreenColumns) || (rows_ > 0 && rows_ < kScreenRows);
  if (small != too_small_ || columns_ != old_columns || rows_ != old_rows) notice_shown_ = false;
  too_small_ = small;
}

void TerminalConsole::Exit(int exit_code, const std::string& report) {
  program_exit_ = true;
  Leave(exit_code, report, true);
}

// The last state on a terminal too small for the screen: the notice goes, and the bottom of the
// screen down to the cursor follows as lines of text, as many as fit above the last line (the
// exit's credits, or the rows a report continues), cut to the terminal's width.
std::string TerminalConsole::SmallTerminalExit() {
  const TextScreen& v = Adapter().Text();
  int first = 1;
  while (first < v.cursor_row && RowIsBlank(v, first)) ++first;
  if (rows_ > 1 && v.cursor_row - first + 1 > rows_ - 1) first = v.cursor_row - (rows_ - 2);
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  InvalidateRenderer(renderer_);
  RenderLines(renderer_, v, Adapter().DacTable(), first, columns_ > 0 ? columns_ : kScreenColumns,
              out);
  return out;
}

// The last frame, the terminal cursor on the virtual cursor's cell, the terminal's colours and
// cursor reset, then the report in those colours (readable even when a fade left the DAC black);
// then the modes given back. Waits for the terminal to take all that, but a SIGTERM or SIGHUP
// meanwhile, or a terminal that takes nothing for kSignalFlushUs on the way out after a signal,
// ends the wait.
void TerminalConsole::Leave(int exit_code, const std::string& report, bool terminal_alive) {
  if (!program_exit_) RunLeaveCleanup();  // the program's own ends deal with their files
  if (terminal_alive) {
    std::string out;
    if (beep_pending_) out += '\a';
    beep_pending_ = false;
    if (too_small_) {
      out += SmallTerminalExit();
    } else {
      RenderFrame(renderer_, Adapter().Text(), Adapter().DacTable(), Adapter().CursorShown(), out);
      if (program_exit_) {
        MoveTerminalCursor(renderer_, Adapter().Text().cursor_column, Adapter().Text().cursor_row,
                           out);
      } else {  // no picture reaches row 25: the shell's prompt gets a line of its own there
        MoveTerminalCursor(renderer_, 1, kScreenRows, out);
      }
    }
    out += kTerminalReset;
    out += RendererLeave(renderer_);
    for (unsigned char c : report) {  // CP437 text with CR LF line ends
      if (c == 13 || c == 10)
        out += static_cast<char>(c);
      else
        AppendGlyph(renderer_, c, out);
    }
    out += RunErrorLines(exit_code, report);  // what to do, as the line mode says it
    out_pending_ += out;
    bool by_signal = !program_exit_ && exit_code > 128;  // SIGTERM, SIGHUP and the like
    if (WaitForOutput(by_signal ? NowUs() + kSignalFlushUs : kNoDeadline)) TakeLastAnswers();
  }
  // On a hang-up this may fail: the terminal is gone, and there is nobody left to tell. Its reset
  // write repeats what went out above; on a terminal that takes nothing it is dropped.
  RestoreTerminal(out_fd_);
  std::exit(exit_code);
}

}  // namespace

std::unique_ptr<ConsoleDevice> OpenTerminalConsole() {
  if (!isatty(kInFd) || !isatty(kOutFd)) {
    std::fputs(kNoTerminalWords, stderr);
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
  TerminfoEntry entry;
  bool described = LoadTerminfo(
      term, TerminfoDirectories(getenv("TERMINFO"), getenv("HOME"), getenv("TERMINFO_DIRS")),
      entry);
  return std::make_unique<TerminalConsole>(
      ChooseColorMode(described ? &entry : nullptr, getenv("COLORTERM"), term, getenv("STY")),
      ErasesInBackground(term, getenv("TMUX"), getenv("STY")),
      IsBbsTerminal(term, getenv("QEL_CHARSET")), RedefinesPalette(term), OpenNonBlockingOutput());
}
