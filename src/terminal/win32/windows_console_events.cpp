#include "terminal/win32/windows_console_events.h"

#include <atomic>
#include <csignal>

#include "terminal/win32/windows_console_mode.h"

namespace {

HANDLE g_wake = nullptr;  // auto-reset event
std::atomic<bool> g_break{false};
std::atomic<void (*)()> g_leave_cleanup{nullptr};

// Ctrl-C and Ctrl-Break act as Ctrl-Break does: noted for the main flow. Closing the window,
// logging off and shutting down take the default course (the process ends) once what the run
// left is removed; the console is going away with them, so there is nothing to give back.
BOOL WINAPI NoteControlEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    RunLeaveCleanup();
    return FALSE;
  }
  g_break.store(true);
  SetEvent(g_wake);
  return TRUE;
}

LONG WINAPI GiveBackOnCrash(EXCEPTION_POINTERS*) {
  RestoreConsole();
  RunLeaveCleanup();
  return EXCEPTION_CONTINUE_SEARCH;  // the process ends as it would have
}

// abort() (a failed assertion, an uncaught exception) raises SIGABRT rather than an exception.
void GiveBackOnAbort(int signal) {
  RestoreConsole();
  RunLeaveCleanup();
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

void SetLeaveCleanup(void (*cleanup)()) {
  g_leave_cleanup.store(cleanup);
}

void RunLeaveCleanup() {
  void (*cleanup)() = g_leave_cleanup.exchange(nullptr);  // once, even when a crash follows
  if (cleanup) cleanup();
}
