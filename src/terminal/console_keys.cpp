#include "terminal/console_keys.h"

#include "platform/console_device.h"
#include "vga/cp437.h"

namespace {

// Virtual key codes the rules below look at.
constexpr uint16_t kVkBack = 0x08;
constexpr uint16_t kVkTab = 0x09;
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkMenu = 0x12;  // Alt
constexpr uint16_t kVkEscape = 0x1B;

// Keys that have no character, and the scan code the PC BIOS delivers behind a 0 for each, with
// or without Shift, Ctrl or Alt (the terminal's decoder drops the modifiers of these keys too).
// By virtual key: the grey keys and the keypad's share these codes.
struct ExtendedKey {
  uint16_t virtual_key;
  uint8_t scan;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {0x26, 72},                                                  // Up
    {0x28, 80},                                                  // Down
    {0x25, 75},                                                  // Left
    {0x27, 77},                                                  // Right
    {0x24, 71},                                                  // Home
    {0x23, 79},                                                  // End
    {0x21, 73},                                                  // Page Up
    {0x22, 81},                                                  // Page Down
    {0x2D, 82},                                                  // Insert
    {0x2E, 83},                                                  // Delete
    {0x70, 59}, {0x71, 60}, {0x72, 61}, {0x73, 62}, {0x74, 63},  // F1-F5
    {0x75, 64}, {0x76, 65}, {0x77, 66}, {0x78, 67}, {0x79, 68},  // F6-F10
};

// Keys whose character some consoles leave out (wine reports Esc with none).
struct CharacterKey {
  uint16_t virtual_key;
  uint8_t code;
};
constexpr CharacterKey kCharacterKeys[] = {
    {kVkEscape, 27}, {kVkReturn, 13}, {kVkBack, 8}, {kVkTab, 9}};

constexpr uint8_t kShiftTabScan = 15;
constexpr uint16_t kAltDigitOffset = 118;  // Alt+1 ... Alt+0 give scan codes 120-129

void PushExtended(std::vector<int>& keys, uint8_t scan) {
  keys.push_back(0);
  keys.push_back(scan);
}

int ExtendedScan(uint16_t virtual_key) {
  for (const ExtendedKey& k : kExtendedKeys)
    if (k.virtual_key == virtual_key) return k.scan;
  return -1;
}

// A typed character: ASCII as itself (Ctrl-C as Ctrl-Break, DEL as Backspace, as a terminal's
// Backspace is taken), beyond ASCII its CP437 code when that is 128-255, else nothing.
void PushCharacter(char32_t cp, std::vector<int>& keys) {
  if (cp == 3)
    keys.push_back(kBreakRequest);
  else if (cp == 0x7F)
    keys.push_back(8);
  else if (cp != 0 && cp < 0x80)
    keys.push_back(static_cast<int>(cp));
  else if (int code = UnicodeToCp437(cp); code >= 128)
    keys.push_back(code);
}

// Alt held without Ctrl: letters and digits give the BIOS's Alt codes, from the physical key as
// the BIOS takes them; other keys with a character give nothing.
void PushAltKey(const ConsoleKeyEvent& e, std::vector<int>& keys) {
  bool letter = e.virtual_key >= 'A' && e.virtual_key <= 'Z';
  bool digit =
      e.virtual_key >= '0' && e.virtual_key <= '9' && e.scan_code >= 2 && e.scan_code <= 11;
  if (letter && e.scan_code > 0 && e.scan_code < 128)
    PushExtended(keys, static_cast<uint8_t>(e.scan_code));
  else if (digit)
    PushExtended(keys, static_cast<uint8_t>(e.scan_code + kAltDigitOffset));
}

// One press of the key.
void DecodePress(ConsoleKeyDecoder& d, const ConsoleKeyEvent& e, std::vector<int>& keys) {
  bool alt = (e.control_state & (kLeftAltPressed | kRightAltPressed)) != 0;
  bool ctrl = (e.control_state & (kLeftCtrlPressed | kRightCtrlPressed)) != 0;
  if (int scan = ExtendedScan(e.virtual_key); scan >= 0) {
    // With Alt held the keypad composes a character (it comes with the release of Alt), with or
    // without NumLock; its keys give nothing of their own then.
    bool composing = alt && !ctrl && !(e.control_state & kEnhancedKey) && scan >= 71;
    if (!composing) PushExtended(keys, static_cast<uint8_t>(scan));
    return;
  }
  if (alt && !ctrl) return PushAltKey(e, keys);  // Ctrl with Alt is AltGr: its character counts
  if (e.virtual_key == kVkTab && (e.control_state & kShiftPressed))
    return PushExtended(keys, kShiftTabScan);
  char16_t unit = e.unit;
  if (unit >= 0xD800 && unit <= 0xDBFF) {  // the first half of a pair: wait for the second
    d.high_surrogate = unit;
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    char16_t high = d.high_surrogate;
    d.high_surrogate = 0;
    if (high != 0) PushCharacter(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), keys);
    return;
  }
  d.high_surrogate = 0;
  if (unit != 0) return PushCharacter(unit, keys);
  for (const CharacterKey& k : kCharacterKeys)
    if (k.virtual_key == e.virtual_key) keys.push_back(k.code);
}

}  // namespace

void DecodeConsoleKey(ConsoleKeyDecoder& d, const ConsoleKeyEvent& event, std::vector<int>& keys) {
  if (!event.key_down) {
    if (event.virtual_key == kVkMenu && event.unit != 0) PushCharacter(event.unit, keys);
    return;
  }
  unsigned presses = event.repeat_count == 0 ? 1 : event.repeat_count;
  for (unsigned i = 0; i < presses; ++i) DecodePress(d, event, keys);
}
