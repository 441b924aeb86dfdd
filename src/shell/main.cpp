#include "platform/console_device.h"
#include "shell/program.h"
#ifdef _WIN32
#include "terminal/windows_console.h"
#else
#include "terminal/terminal_console.h"
#endif

int main() {
#ifdef _WIN32
  auto device = OpenWindowsConsole();
#else
  auto device = OpenTerminalConsole();
#endif
  SetDevice(device.get());
  RunProgram();
}
