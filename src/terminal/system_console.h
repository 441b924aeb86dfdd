// The console of the system the program runs on: all that the program's entry needs of it. Each
// system's folder (posix/, win32/) defines these once.
#pragma once

#include <memory>

#include "platform/console_device.h"
#include "platform/line_device.h"

struct SystemConsole {
  std::unique_ptr<ConsoleDevice> device;  // the console device, made the current one
  LineDevice* lines = nullptr;            // the same device in the line mode, else null
};

// Opens the console on standard input and output: the line mode where `lines` asks for it or the
// terminal cannot show the screens, else the screens. Makes it the device and has `cleanup` run
// on every way out of the program, a crash included (so it must be async-signal-safe). Where no
// console can be had, says why on stderr and ends the process.
SystemConsole OpenSystemConsole(bool lines, void (*cleanup)());
