#include "platform/console_device.h"
#include "terminal/terminal_console.h"
#include "shell/program.h"

int main() {
  auto device = OpenTerminalConsole();
  SetDevice(device.get());
  RunProgram();
}
