#include "terminal/win32/windows_console_mode.h"

#include <mmsystem.h>

#include <atomic>

namespace {

struct SavedConsole {
  HANDLE input, output;
  DWORD input_mode, output_mode;
  UINT input_code_page, output_code_page;
  CONSOLE_CURSOR_INFO cursor;
  WORD attributes;  // the colours text is written in
  bool sequences;   // the program writes virtual terminal sequences
};

SavedConsole g_saved;
std::atomic<bool> g_changed{false};  // the program's modes are set; RestoreConsole has work

constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h";  // default colours, cursor shown
constexpr wchar_t kProbeSequence[] = L"\x1b[0m";       // harmless where it is understood
constexpr UINT kTimerResolutionMs = 1;  // pauses of 25 ms need a finer clock than 15.6 ms

constexpr DWORD kInputMode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
constexpr DWORD kLineInputMode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
constexpr DWORD kOutputMode =
    ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;

bool SaveConsole(HANDLE input, HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  g_saved.input = input;
  g_saved.output = output;
  if (!GetConsoleMode(input, &g_saved.input_mode) ||
      !GetConsoleMode(output, &g_saved.output_mode) ||
      !GetConsoleCursorInfo(output, &g_saved.cursor) ||
      !GetConsoleScreenBufferInfo(output, &info)) {
    return false;
  }
  g_saved.attributes = info.wAttributes;
  g_saved.input_code_page = GetConsoleCP();
  g_saved.output_code_page = GetConsoleOutputCP();
  return g_saved.input_code_page != 0 && g_saved.output_code_page != 0;
}

// Whether the console showed a sequence as text: its cursor moved on. wine's console passes
// sequences to its terminal but counts every character of them as a cell, so that its line
// wrapping cuts long frames apart; the cell interface it renders faithfully.
bool SequencesShowAsText(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO before, after;
  DWORD written = 0;
  if (!GetConsoleScreenBufferInfo(output, &before) ||
      !WriteConsoleW(output, kProbeSequence, 4, &written, nullptr) ||
      !GetConsoleScreenBufferInfo(output, &after)) {
    return true;
  }
  if (before.dwCursorPosition.X == after.dwCursorPosition.X &&
      before.dwCursorPosition.Y == after.dwCursorPosition.Y) {
    return false;
  }
  SetConsoleCursorPosition(output, before.dwCursorPosition);  // the first frame paints over it
  return true;
}

// Output through sequences where they work; else the output mode as found.
bool ChooseSequences(HANDLE output) {
  // Without DISABLE_NEWLINE_AUTO_RETURN a line feed would also return the cursor; consoles that
  // do not know the flag refuse it, and the renderer never sends a bare line feed anyway.
  if (!SetConsoleMode(output, kOutputMode | DISABLE_NEWLINE_AUTO_RETURN) &&
      !SetConsoleMode(output, kOutputMode)) {
    return false;
  }
  if (!SequencesShowAsText(output)) return true;
  SetConsoleMode(output, g_saved.output_mode);
  return false;
}

}  // namespace

ConsoleSetUp EnterProgramModes(HANDLE input, HANDLE output) {
  DWORD mode;
  if (!GetConsoleMode(input, &mode) || !GetConsoleMode(output, &mode))
    return ConsoleSetUp::kNoConsole;
  if (!g_changed.load() && !SaveConsole(input, output)) return ConsoleSetUp::kFailed;
  timeBeginPeriod(kTimerResolutionMs);
  g_saved.sequences = ChooseSequences(output);
  g_changed.store(true);
  if (!SetConsoleMode(input, kInputMode) || !SetConsoleOutputCP(CP_UTF8) ||
      !SetConsoleCP(CP_UTF8)) {
    return ConsoleSetUp::kFailed;
  }
  return g_saved.sequences ? ConsoleSetUp::kSequences : ConsoleSetUp::kCells;
}

ConsoleSetUp EnterLineModes(HANDLE input, HANDLE output) {
  DWORD mode;
  if (!GetConsoleMode(input, &mode) || !GetConsoleMode(output, &mode))
    return ConsoleSetUp::kNoConsole;
  if (!g_changed.load() && !SaveConsole(input, output)) return ConsoleSetUp::kFailed;
  timeBeginPeriod(kTimerResolutionMs);  // as RestoreConsole ends it
  g_saved.sequences = false;
  g_changed.store(true);
  DWORD line_mode =
      (g_saved.input_mode & ~(ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT)) | kLineInputMode;
  if (!SetConsoleMode(input, line_mode) || !SetConsoleOutputCP(CP_UTF8) || !SetConsoleCP(CP_UTF8))
    return ConsoleSetUp::kFailed;
  return ConsoleSetUp::kCells;
}

bool RestoreConsole() {
  if (!g_changed.exchange(false)) return true;
  // Each step is tried even when one before it failed: as much as can be given back is.
  bool ok;
  if (g_saved.sequences) {
    DWORD written = 0;
    ok = WriteConsoleA(g_saved.output, kResetSequence, sizeof kResetSequence - 1, &written,
                       nullptr) != 0;
  } else {
    ok = SetConsoleTextAttribute(g_saved.output, g_saved.attributes) != 0;
  }
  ok = SetConsoleMode(g_saved.output, g_saved.output_mode) != 0 && ok;
  // With the extended flags, quick edit and insert mode come back as they were saved too.
  ok = SetConsoleMode(g_saved.input, g_saved.input_mode | ENABLE_EXTENDED_FLAGS) != 0 && ok;
  ok = SetConsoleOutputCP(g_saved.output_code_page) != 0 && ok;
  ok = SetConsoleCP(g_saved.input_code_page) != 0 && ok;
  ok = SetConsoleCursorInfo(g_saved.output, &g_saved.cursor) != 0 && ok;
  timeEndPeriod(kTimerResolutionMs);
  return ok;
}

bool ConsoleWindow(HANDLE output, int& left, int& top, int& columns, int& rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output, &info)) return false;
  left = info.srWindow.Left;
  top = info.srWindow.Top;
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return true;
}
