/*
 * Registers the cleanup, then opens either the line device or the screen device and makes it the
 * current one.
 */
#include "terminal/system_console.h"

#include "terminal/posix/line_terminal.h"
#include "terminal/posix/terminal_console.h"
#include "terminal/posix/terminal_signals.h"

SystemConsole OpenSystemConsole(bool lines, void (*cleanup)()) {
  SetLeaveCleanup(cleanup);
  SystemConsole console;
  // A dumb terminal cannot show the screens: it gets the lines.
  if (lines || TerminalIsDumb()) {
    std::unique_ptr<LineDevice> line_device = OpenLineTerminal(lines);
    // Taken before the move below, which leaves line_device empty; console.device keeps the object
    // alive.
    console.lines = line_device.get();
    console.device = std::move(line_device);
  } else {
    console.device = OpenTerminalConsole();
  }
  SetDevice(console.device.get());
  return console;
}
