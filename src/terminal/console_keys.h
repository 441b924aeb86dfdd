// Turns the key events of the Windows console's input records into the key codes GetKey
// delivers: a plain key as its CP437 code, an extended key as 0 followed by its PC scan code,
// Ctrl-C as kBreakRequest, as the terminal's key decoder does for the bytes of a terminal.
// Pure: the console device copies each KEY_EVENT_RECORD into a ConsoleKeyEvent, so these rules
// build and are tested on every system.
#pragma once

#include <cstdint>
#include <vector>

// Bits of a key event's control key state, with the values the Windows console gives them.
constexpr uint32_t kRightAltPressed = 0x0001;  // also half of AltGr
constexpr uint32_t kLeftAltPressed = 0x0002;
constexpr uint32_t kRightCtrlPressed = 0x0004;
constexpr uint32_t kLeftCtrlPressed = 0x0008;  // AltGr arrives as left Ctrl + right Alt
constexpr uint32_t kShiftPressed = 0x0010;
constexpr uint32_t kEnhancedKey = 0x0100;  // a grey key, not the keypad's twin

// One key event as the console reports it.
struct ConsoleKeyEvent {
  bool key_down;           // false when the key was let go
  uint16_t repeat_count;   // presses the event stands for (auto-repeat); 0 counts as 1
  uint16_t virtual_key;    // the layout's virtual key code (VK_*)
  uint16_t scan_code;      // the PC keyboard's scan code of the physical key
  char16_t unit;           // the UTF-16 code unit the key typed, 0 for none
  uint32_t control_state;  // k*Pressed bits
};

struct ConsoleKeyDecoder {
  char16_t high_surrogate;  // the first half of a character beyond U+FFFF, 0 when none
};

// Appends the key codes of `event` to `keys`. Key releases give nothing, except the release of
// Alt that ends an Alt+numpad composition: it carries the composed character.
void DecodeConsoleKey(ConsoleKeyDecoder& d, const ConsoleKeyEvent& event, std::vector<int>& keys);
