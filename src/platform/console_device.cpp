#include "platform/console_device.h"

#include <cstdio>
#include <cstdlib>

namespace {
ConsoleDevice* g_device = nullptr;
}

ConsoleDevice& Device() {
  if (!g_device) {
    std::fputs("qel: no console device\n", stderr);
    std::abort();
  }
  return *g_device;
}

void SetDevice(ConsoleDevice* device) {
  g_device = device;
}

TextScreen& Video() {
  return Device().Adapter().Text();
}

void PortOut(uint16_t port, uint8_t value) {
  Device().Adapter().PortOut(port, value);
}

uint8_t PortIn(uint16_t port) {
  return Device().Adapter().PortIn(port);
}

void ExitProgram(int exit_code, const std::string& report) {
  Device().Exit(exit_code, report);
  std::abort();  // an Exit that returned would be a broken device
}
