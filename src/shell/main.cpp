#include <cstdio>

#include "dos/run_lock.h"
#include "dos/temp_files.h"
#include "lines/line_program.h"
#include "platform/console_device.h"
#include "shell/command_line.h"
#include "shell/program.h"
#ifdef _WIN32
#include "terminal/windows_console.h"
#include "terminal/windows_console_events.h"
#include "terminal/windows_line_console.h"
#else
#include "terminal/line_terminal.h"
#include "terminal/terminal_console.h"
#include "terminal/terminal_signals.h"
#endif

int main(int argc, char** argv) {
  int exit_code = 0;
  bool lines = false;
  if (!RunsWithArguments(argc, argv, lines, exit_code)) return exit_code;
  // Before anything is created or the terminal touched, so that a second copy changes nothing.
  if (LockForRun() == RunLock::kHeld) {
    std::fputs("qel is already running in this directory\n", stderr);
    return 1;
  }
  // Every way out, a crash included, removes the temporary files; each console calls it.
  SetLeaveCleanup(RemoveTempFiles);
#ifdef _WIN32
  if (lines) {
    auto line_device = OpenWindowsLineConsole();
    SetDevice(line_device.get());
    RunLineProgram(*line_device);
  }
  auto device = OpenWindowsConsole();
  SetDevice(device.get());
#else
  // A dumb terminal cannot show the screens: it gets the lines.
  if (lines || TerminalIsDumb()) {
    auto line_device = OpenLineTerminal(lines);
    SetDevice(line_device.get());
    RunLineProgram(*line_device);
  }
  auto device = OpenTerminalConsole();
  SetDevice(device.get());
#endif
  RunProgram();
}
