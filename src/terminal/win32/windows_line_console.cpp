#include "terminal/win32/windows_line_console.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/windows_api.h"
#include "terminal/line_report.h"
#include "terminal/win32/windows_console.h"
#include "terminal/win32/windows_console_events.h"
#include "terminal/win32/windows_console_mode.h"
#include "terminal/win32/windows_console_setup.h"

namespace {

constexpr DWORD kReadChunk = 1024;   // UTF-16 units or bytes taken per read
constexpr char kEndOfFile = '\x1a';  // Ctrl-Z alone on a console line ends the input

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

// Reads the console's lines on a thread of its own: a read of the console in line mode returns
// only at Enter, and a Ctrl-C does not break it off everywhere (wine), so the main flow waits for
// either the text read or the control handler's wake-up.
class ConsoleLineReader {
 public:
  explicit ConsoleLineReader(HANDLE input) : input_(input) {}

  // Starts the thread; false with GetLastError() set when it cannot be.
  bool Start();
  // Waits for text read or a control event; appends what was read to `text`. False once the
  // console cannot be read any more.
  bool Take(std::string& text);

 private:
  static DWORD WINAPI Run(LPVOID self);

  HANDLE input_;
  HANDLE ready_ = nullptr;  // auto-reset: text or a failure is there
  CRITICAL_SECTION lock_;   // over read_ and failed_
  std::string read_;
  bool failed_ = false;
};

bool ConsoleLineReader::Start() {
  InitializeCriticalSection(&lock_);
  if (!(ready_ = CreateEventW(nullptr, FALSE, FALSE, nullptr))) return false;
  HANDLE thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  if (!thread) return false;
  CloseHandle(thread);  // it runs until the process ends
  return true;
}

DWORD WINAPI ConsoleLineReader::Run(LPVOID self) {
  auto* reader = static_cast<ConsoleLineReader*>(self);
  for (;;) {
    wchar_t wide[kReadChunk];
    DWORD n = 0;
    bool ok = ReadConsoleW(reader->input_, wide, kReadChunk, &n, nullptr) != 0;
    EnterCriticalSection(&reader->lock_);
    if (ok)
      reader->read_ += Narrow(wide, static_cast<int>(n));
    else if (!BreakEventNoted())  // else Ctrl-C broke the read off: read on
      reader->failed_ = true;
    LeaveCriticalSection(&reader->lock_);
    SetEvent(reader->ready_);
    if (!ok && !BreakEventNoted()) return 0;
  }
}

bool ConsoleLineReader::Take(std::string& text) {
  HANDLE events[2] = {ready_, ConsoleWakeEvent()};
  if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_FAILED) return false;
  EnterCriticalSection(&lock_);
  text += read_;
  read_.clear();
  bool failed = failed_;
  LeaveCriticalSection(&lock_);
  return !failed;
}

// The line ends Windows text has, for files and pipes, and for consoles that take a line feed
// for a move down alone.
std::string WithCrLf(std::string_view text) {
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

// Writes all `count` units from `data` through `write` (one WriteConsoleW or WriteFile call,
// which may take less than it is given); false when a call fails or takes nothing.
template <typename Unit, typename WriteCall>
bool WriteWhole(const Unit* data, size_t count, WriteCall write) {
  for (size_t at = 0; at < count;) {
    DWORD done = 0;
    if (!write(data + at, static_cast<DWORD>(count - at), &done) || done == 0) return false;
    at += done;
  }
  return true;
}

class WindowsLineConsole : public LineDevice {
 public:
  WindowsLineConsole(HANDLE input, HANDLE output)
      : input_(input),
        output_(output),
        console_input_(IsConsole(input)),
        console_output_(IsConsole(output)),
        reader_(input) {}

  // Starts the console's reader; false with GetLastError() set when it cannot be.
  bool Start() { return !console_input_ || reader_.Start(); }

  void Write(std::string_view text) override;
  // The console window's width, asked anew for every line; 0 when the output is no console.
  int LineWidth() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
  }
  bool ReadLine(std::string& line) override;
  [[noreturn]] void InputEnded() override;
  bool BreakPending() override { return BreakEventNoted(); }
  [[noreturn]] void Exit(int exit_code, const std::string& report) override;

 private:
  void ReadMore();
  [[noreturn]] void Leave(int exit_code);

  HANDLE input_, output_;
  bool console_input_, console_output_;
  ConsoleLineReader reader_;
  std::string pending_;        // bytes read, not yet handed out as a line
  bool input_ended_ = false;   // end of the input seen
  bool at_line_start_ = true;  // what is shown ends with a line end (ours or the echo's)
};

void WindowsLineConsole::Write(std::string_view text) {
  if (text.empty()) return;
  bool written;
  if (console_output_) {
    std::wstring wide = Widen(WithCrLf(text));
    written = WriteWhole(wide.data(), wide.size(), [&](const wchar_t* at, DWORD n, DWORD* done) {
      return WriteConsoleW(output_, at, n, done, nullptr) != 0;
    });
  } else {
    std::string crlf = WithCrLf(text);
    written = WriteWhole(crlf.data(), crlf.size(), [&](const char* at, DWORD n, DWORD* done) {
      return WriteFile(output_, at, n, done, nullptr) != 0;
    });
  }
  if (!written) Leave(kExitConsoleGone);  // the console is gone, or nobody reads any more
  at_line_start_ = text.back() == '\n';
}

void WindowsLineConsole::ReadMore() {
  if (console_input_) {
    if (!reader_.Take(pending_)) Leave(kExitConsoleGone);
    return;
  }
  char bytes[kReadChunk];
  DWORD n = 0;
  if (!ReadFile(input_, bytes, kReadChunk, &n, nullptr)) {
    if (GetLastError() != ERROR_BROKEN_PIPE) Leave(kExitConsoleGone);
    n = 0;
  }
  if (n == 0) input_ended_ = true;
  pending_.append(bytes, n);
}

bool WindowsLineConsole::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    if (BreakEventNoted()) return true;  // the caller acts on it
    size_t end = pending_.find('\n');
    if (end != std::string::npos || (input_ended_ && !pending_.empty())) {
      line = pending_.substr(0, end);
      pending_.erase(0, end == std::string::npos ? end : end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (console_input_ && line == std::string(1, kEndOfFile)) {
        input_ended_ = true;
        pending_.clear();
        return false;
      }
      // Where nothing echoes the line, its line end is written, so that the next question
      // still starts a line of its own.
      if (!(console_input_ && console_output_)) Write("\n");
      at_line_start_ = true;
      return true;
    }
    if (input_ended_) return false;
    ReadMore();
  }
}

void WindowsLineConsole::InputEnded() {
  Write(std::string(at_line_start_ ? "" : "\n") + kInputEndedWords);
  Leave(kExitConsoleGone);
}

void WindowsLineConsole::Exit(int exit_code, const std::string& report) {
  std::string text = LineReport(exit_code, report);
  if (!at_line_start_ && !text.empty()) text.insert(0, "\n");
  Write(text);
  RestoreConsole();
  std::exit(exit_code);
}

// The ways out that the program does not choose: its temporary files go with it.
void WindowsLineConsole::Leave(int exit_code) {
  RunLeaveCleanup();
  RestoreConsole();
  std::exit(exit_code);
}

}  // namespace

std::unique_ptr<LineDevice> OpenWindowsLineConsole() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  InstallConsoleHandling();
  if (IsConsole(input) && IsConsole(output) &&
      EnterLineModes(input, output) == ConsoleSetUp::kFailed) {
    FailConsoleSetUp("setting up the console");
  }
  auto console = std::make_unique<WindowsLineConsole>(input, output);
  if (!console->Start()) FailConsoleSetUp("starting the console's reader");
  return console;
}
