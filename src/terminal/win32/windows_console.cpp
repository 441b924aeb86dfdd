#include "terminal/win32/windows_console.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/windows_api.h"
#include "terminal/console_keys.h"
#include "terminal/frame_renderer.h"
#include "terminal/line_report.h"
#include "terminal/terminal_pacing.h"
#include "terminal/waiting_console.h"
#include "terminal/win32/windows_cell_output.h"
#include "terminal/win32/windows_console_events.h"
#include "terminal/win32/windows_console_mode.h"
#include "terminal/win32/windows_console_setup.h"
#include "vga/cp437.h"
#include "vga/vga.h"

namespace {

constexpr DWORD kRecordBatch = 64;  // input records taken per read

static_assert(kRightAltPressed == RIGHT_ALT_PRESSED && kLeftAltPressed == LEFT_ALT_PRESSED &&
                  kRightCtrlPressed == RIGHT_CTRL_PRESSED &&
                  kLeftCtrlPressed == LEFT_CTRL_PRESSED && kShiftPressed == SHIFT_PRESSED &&
                  kEnhancedKey == ENHANCED_KEY,
              "the key decoder's modifier bits are the console's");

// Microseconds on the steady clock.
int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr char kNotice[] = "qel needs a console window of 80x25 or more";
constexpr wchar_t kWideNotice[] = L"qel needs a console window of 80x25 or more";

class WindowsConsole : public WaitingConsole {
 public:
  WindowsConsole(HANDLE input, HANDLE output, bool sequences);

  bool BreakPending() override { return break_pending_ || BreakEventNoted(); }
  void Beep() override { beep_pending_ = true; }
  [[noreturn]] void Exit(int exit_code, const std::string& report) override;

 private:
  void Show(bool) override { Present(); }
  void Pump(int64_t deadline_us) override;
  void TakeOutsideBreak() override {
    if (TakeBreakEvent()) break_pending_ = true;
  }
  int64_t ClockUs() const override { return NowUs(); }
  void Present();
  void PresentFrame();
  void ShowNotice();
  void Invalidate();
  void ReadInput();
  void CheckSize();
  void WriteOrLeave(const std::string& bytes);
  [[noreturn]] void Leave(int exit_code, const std::string& report, bool console_alive);

  HANDLE input_, output_;
  bool sequences_;  // output through the frame renderer's sequences, else through cells
  FrameRenderer renderer_;
  CellOutput cells_;
  ConsoleKeyDecoder decoder_{};
  bool program_exit_ = false;   // the program chose to end (Exit), not the console
  bool beep_pending_ = false;   // a BEL goes out with the next frame
  bool too_small_ = false;      // the window is below 80x25: a notice instead of the screen
  bool notice_shown_ = false;   // that notice is in the window
  int columns_ = 0, rows_ = 0;  // the window's size, 0 when the console reports none
};

WindowsConsole::WindowsConsole(HANDLE input, HANDLE output, bool sequences)
    : input_(input), output_(output), sequences_(sequences) {
  StartRenderer(renderer_, ColorMode::kTrueColor);
  InvalidateCellOutput(cells_);
  CheckSize();
  Present();
}

// Shows the adapter's state, or the notice while the window is too small; a pending BEL first.
void WindowsConsole::Present() {
  if (beep_pending_) WriteOrLeave("\a");
  beep_pending_ = false;
  if (!too_small_)
    PresentFrame();
  else if (!notice_shown_)
    ShowNotice();
}

// The frame: with sequences one write of the changed cells and the cursor, else the changed
// rows through the cell interface.
void WindowsConsole::PresentFrame() {
  if (!sequences_) {
    if (!PaintCells(cells_, output_, Adapter().Text(), Adapter().DacTable(),
                    Adapter().CursorShown()))
      Leave(kExitConsoleGone, "", false);
    return;
  }
  std::string out;
  RenderFrame(renderer_, Adapter().Text(), Adapter().DacTable(), Adapter().CursorShown(), out);
  if (!out.empty()) WriteOrLeave(out);
}

void WindowsConsole::ShowNotice() {
  notice_shown_ = true;
  if (!sequences_) {
    if (!ShowCellNotice(cells_, output_, kWideNotice)) Leave(kExitConsoleGone, "", false);
    return;
  }
  WriteOrLeave(TooSmallNotice(kNotice, columns_, rows_));
}

// The window's contents are not known any more: the next frame paints every cell.
void WindowsConsole::Invalidate() {
  InvalidateRenderer(renderer_);
  InvalidateCellOutput(cells_);
}

// Waits until input, a control event or the deadline (kNoDeadline: none), and takes what came.
// Blocks in the wait: no CPU while idle.
void WindowsConsole::Pump(int64_t deadline_us) {
  DWORD timeout_ms = INFINITE;
  if (deadline_us != kNoDeadline) {
    int64_t left_us = deadline_us - NowUs();
    timeout_ms = left_us <= 0 ? 0 : static_cast<DWORD>((left_us + 999) / 1000);
  }
  HANDLE handles[2] = {input_, ConsoleWakeEvent()};
  DWORD woken = WaitForMultipleObjects(2, handles, FALSE, timeout_ms);
  if (woken == WAIT_FAILED) {
    std::fprintf(stderr, "qel: waiting for the console (Windows error %lu)\n", GetLastError());
    Leave(kExitConsoleGone, "", true);
  }
  if (TakeBreakEvent()) break_pending_ = true;
  if (woken == WAIT_OBJECT_0) ReadInput();
}

// Takes the records that are there (the wait said there are some, so this does not block): key
// events become key codes, a change of the window's size repaints.
void WindowsConsole::ReadInput() {
  DWORD available = 0;
  if (!GetNumberOfConsoleInputEvents(input_, &available)) Leave(kExitConsoleGone, "", false);
  if (available == 0) return;
  INPUT_RECORD records[kRecordBatch];
  DWORD n = 0;
  if (!ReadConsoleInputW(input_, records, available < kRecordBatch ? available : kRecordBatch, &n))
    Leave(kExitConsoleGone, "", false);
  std::vector<int> codes;
  bool resized = false;
  for (DWORD i = 0; i < n; ++i) {
    if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) resized = true;
    if (records[i].EventType != KEY_EVENT) continue;  // focus, menu and mouse events
    const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
    DecodeConsoleKey(decoder_,
                     {k.bKeyDown != 0, k.wRepeatCount, k.wVirtualKeyCode, k.wVirtualScanCode,
                      static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState},
                     codes);
  }
  if (keys_.Add(codes)) break_pending_ = true;
  if (resized) {
    CheckSize();
    Invalidate();  // the console rewraps or crops its contents on a resize
    Present();
  }
}

void WindowsConsole::CheckSize() {
  int left, top;
  if (!ConsoleWindow(output_, left, top, columns_, rows_)) {
    columns_ = rows_ = 0;
    too_small_ = false;
    return;
  }
  bool small = columns_ < kScreenColumns || rows_ < kScreenRows;
  if (small != too_small_) notice_shown_ = false;
  too_small_ = small;
}

// One frame in one write; a short write goes on from where it stopped. A console that refuses
// the write is gone: the program ends as on a hang-up.
void WindowsConsole::WriteOrLeave(const std::string& bytes) {
  std::wstring wide = Widen(bytes);
  size_t done = 0;
  while (done < wide.size()) {
    DWORD written = 0;
    DWORD count = static_cast<DWORD>(wide.size() - done);
    if (!WriteConsoleW(output_, wide.data() + done, count, &written, nullptr) || written == 0)
      Leave(kExitConsoleGone, "", false);
    done += written;
  }
}

void WindowsConsole::Exit(int exit_code, const std::string& report) {
  program_exit_ = true;
  Leave(exit_code, report, true);
}

// The last frame, the console cursor on the virtual cursor's cell, then the console given back,
// then the report in the console's own colours (readable even when a fade left the DAC black).
void WindowsConsole::Leave(int exit_code, const std::string& report, bool console_alive) {
  if (console_alive) {  // a failing write comes back here as a console that is gone
    if (beep_pending_) WriteOrLeave("\a");
    beep_pending_ = false;
    if (!too_small_) {
      PresentFrame();
      if (sequences_) {
        std::string out;
        MoveTerminalCursor(renderer_, Adapter().Text().cursor_column, Adapter().Text().cursor_row,
                           out);
        WriteOrLeave(out);
      } else if (!PlaceCellCursor(output_, Adapter().Text().cursor_column,
                                  Adapter().Text().cursor_row)) {
        Leave(kExitConsoleGone, "", false);
      }
    }
  }
  bool restored = RestoreConsole();
  if (!program_exit_) RunLeaveCleanup();  // the program's own ends deal with their files
  if (console_alive && restored) {
    WriteOrLeave(ScreenReport(exit_code, report));
  }
  std::exit(exit_code);
}

}  // namespace

std::unique_ptr<ConsoleDevice> OpenWindowsConsole() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  InstallConsoleHandling();
  ConsoleSetUp set_up = EnterProgramModes(input, output);
  if (set_up == ConsoleSetUp::kNoConsole) {
    std::fputs("qel: standard input and output must be a console (or run qel.exe --lines)\n",
               stderr);
    std::exit(kExitNoConsole);
  }
  if (set_up == ConsoleSetUp::kFailed) FailConsoleSetUp("setting up the console");
  return std::make_unique<WindowsConsole>(input, output, set_up == ConsoleSetUp::kSequences);
}
