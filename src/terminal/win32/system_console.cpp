/*
 * Opens the line device or the windowed console, with the cleanup registered first because opening
 * may already run it.
 */
#include "terminal/system_console.h"

#include "terminal/win32/windows_console.h"
#include "terminal/win32/windows_console_events.h"
#include "terminal/win32/windows_line_console.h"

SystemConsole OpenSystemConsole(bool lines, void (*cleanup)()) {
  SetLeaveCleanup(cleanup);
  SystemConsole console;
  if (lines) {
    std::unique_ptr<LineDevice> line_device = OpenWindowsLineConsole();
    // Taken before the move below, which leaves line_device empty.
    console.lines = line_device.get();
    console.device = std::move(line_device);
  } else {
    console.device = OpenWindowsConsole();
  }
  SetDevice(console.device.get());
  return console;
}
