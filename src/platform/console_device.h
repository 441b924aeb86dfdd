// The one seam between the program and the machine it runs on: where key codes come from, how
// time passes, and how the emulated adapter (vga/vga.h) reaches a person's eyes.
// Two implementations: the real terminal (terminal_console.h) and a scripted one for tests
// (headless_console.h).
#pragma once

#include <cstdint>
#include <string>

#include "vga/vga.h"

// What WaitKey returns instead of a key code when Ctrl-Break was pressed.
constexpr int kBreakRequest = -1;

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // Shows the adapter's current state, then waits for the next key code (0-255, an extended key
  // as 0 and then its scan code) and returns it; keys typed ahead come in order. Returns
  // kBreakRequest when Ctrl-Break is pending.
  virtual int WaitKey() = 0;

  // Shows the adapter's current state, then lets `ms` milliseconds pass. Keys typed meanwhile
  // are kept for WaitKey.
  virtual void Sleep(unsigned ms) = 0;

  // Whether Ctrl-Break was pressed and not yet acted on; console output checks this.
  virtual bool BreakPending() = 0;

  virtual void Beep() = 0;

  // Ends the program: shows the last state, gives the terminal back as it was found, then writes
  // `report` (already in CR LF form) to standard output and exits with `exit_code`.
  [[noreturn]] virtual void Exit(int exit_code, const std::string& report) = 0;

  // The emulated adapter this device shows.
  VgaAdapter& Adapter() { return adapter_; }
  const VgaAdapter& Adapter() const { return adapter_; }

 private:
  VgaAdapter adapter_;
};

// The device the console uses; set once at start (or by a test).
ConsoleDevice& Device();
void SetDevice(ConsoleDevice* device);

// The machine as the program sees it: the current device's adapter's text memory and ports.
TextScreen& Video();
void PortOut(uint16_t port, uint8_t value);
uint8_t PortIn(uint16_t port);

// Device().Exit: the one way the program ends.
[[noreturn]] void ExitProgram(int exit_code, const std::string& report);
