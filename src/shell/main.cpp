#include "platform/console_device.h"
#include "platform/terminal_console.h"
#include "shell/program.h"

int main() {
  auto device = OpenTerminalConsole();
  SetDevice(device.get());
  RunProgram();
}
