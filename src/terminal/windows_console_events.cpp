#include "terminal/windows_console_events.h"

#include <atomic>
#include <csignal>

#include "terminal/windows_console_mode.h"

namespace {

HANDLE g_wake = nullptr;  // auto-reset event
std::atomic<bool> g_break{false};

// Ctrl-C and Ctrl-Break act as Ctrl-Break does: noted for the main flow. Closing the window,
// logging off and shutting down take the default course (the process ends); the console is
// going away with them, so there is nothing left to give back.
BOOL WINAPI NoteControlEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  g_break.store(true);
  SetEvent(g_wake);
  return TRUE;
}

LONG WINAPI GiveBackOnCrash(EXCEPTION_POINTERS*) {
  RestoreConsole();
  return EXCEPTION_CONTINUE_SEARCH;  // the process ends as it would have
}

// abort() (a failed assertion, an uncaught exception) raises SIGABRT rather than an exception.
void GiveBackOnAbort(int signal) {
  RestoreConsole();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

bool InstallConsoleEvents() {
  if (!g_wake && !(g_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr))) return false;
  if (!SetConsoleCtrlHandler(NoteControlEvent, TRUE)) return false;
  SetUnhandledExceptionFilter(GiveBackOnCrash);
  return std::signal(SIGABRT, GiveBackOnAbort) != SIG_ERR;
}

HANDLE ConsoleWakeEvent() {
  return g_wake;
}

bool TakeBreakEvent() {
  return g_break.exchange(false);
}

bool BreakEventNoted() {
  return g_break.load();
}
