#include <cstdio>

#include "dos/run_lock.h"
#include "dos/temp_files.h"
#include "platform/console_device.h"
#include "shell/command_line.h"
#include "shell/program.h"
#ifdef _WIN32
#include "terminal/windows_console.h"
#include "terminal/windows_console_events.h"
#else
#include "terminal/terminal_console.h"
#include "terminal/terminal_signals.h"
#endif

int main(int argc, char** argv) {
  int exit_code = 0;
  if (!RunsWithArguments(argc, argv, exit_code)) return exit_code;
  // Before anything is created or the terminal touched, so that a second copy changes nothing.
  if (LockForRun() == RunLock::kHeld) {
    std::fputs("qel is already running in this directory\n", stderr);
    return 1;
  }
#ifdef _WIN32
  auto device = OpenWindowsConsole();
#else
  auto device = OpenTerminalConsole();
#endif
  SetDevice(device.get());
  // Every way out, a crash included, removes the temporary files; each console calls it.
  SetLeaveCleanup(RemoveTempFiles);
  RunProgram();
}
