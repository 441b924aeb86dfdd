#include "terminal/console_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/console_device.h"

namespace {

ConsoleKeyEvent Down(uint16_t vk, uint16_t scan, char16_t unit, uint32_t state = 0) {
  return {true, 1, vk, scan, unit, state};
}

struct KeyCase {
  const char* name;
  std::vector<ConsoleKeyEvent> events;  // in the order the console reports them
  std::vector<int> codes;
};

constexpr uint32_t kAltGr = kRightAltPressed | kLeftCtrlPressed;

const KeyCase kKeyCases[] = {
    {"letters and digits",
     {Down('A', 30, u'a'), Down('A', 30, u'A', kShiftPressed), Down('7', 8, u'7')},
     {'a', 'A', '7'}},
    {"Enter, Esc, Backspace, Tab",
     {Down(0x0D, 28, 13), Down(0x1B, 1, 27), Down(0x08, 14, 8), Down(0x09, 15, 9)},
     {13, 27, 8, 9}},
    {"Esc without its character (wine)", {Down(0x1B, 1, 0)}, {27}},
    {"arrows",
     {Down(0x26, 72, 0), Down(0x28, 80, 0), Down(0x25, 75, 0), Down(0x27, 77, 0)},
     {0, 72, 0, 80, 0, 75, 0, 77}},
    {"editing keys",
     {Down(0x24, 71, 0), Down(0x23, 79, 0), Down(0x21, 73, 0), Down(0x22, 81, 0), Down(0x2D, 82, 0),
      Down(0x2E, 83, 0)},
     {0, 71, 0, 79, 0, 73, 0, 81, 0, 82, 0, 83}},
    {"F1 and F10", {Down(0x70, 59, 0), Down(0x79, 68, 0)}, {0, 59, 0, 68}},
    {"arrows keep their code under modifiers",
     {Down(0x26, 72, 0, kLeftCtrlPressed), Down(0x28, 80, 0, kLeftAltPressed | kEnhancedKey),
      Down(0x25, 75, 0, kShiftPressed)},
     {0, 72, 0, 80, 0, 75}},
    {"keypad digit with NumLock is a digit", {Down(0x68, 72, u'8')}, {'8'}},
    {"Shift-Tab", {Down(0x09, 15, 9, kShiftPressed)}, {0, 15}},
    {"Ctrl letters",
     {Down('A', 30, 1, kLeftCtrlPressed), Down('Z', 44, 26, kRightCtrlPressed)},
     {1, 26}},
    {"Ctrl-C is Ctrl-Break", {Down('C', 46, 3, kLeftCtrlPressed)}, {kBreakRequest}},
    {"Ctrl-Backspace (DEL) is Backspace", {Down(0x08, 14, 0x7F, kLeftCtrlPressed)}, {8}},
    {"Alt letters by their physical key",
     {Down('D', 32, u'd', kLeftAltPressed), Down('Q', 16, u'q', kRightAltPressed),
      Down('A', 16, u'a', kLeftAltPressed)},  // A on a French layout sits where Q is
     {0, 32, 0, 16, 0, 16}},
    {"Alt digits",
     {Down('1', 2, u'1', kLeftAltPressed), Down('0', 11, u'0', kLeftAltPressed)},
     {0, 120, 0, 129}},
    {"Alt with other keys gives nothing",
     {Down(0xBD, 12, u'-', kLeftAltPressed), Down(0x0D, 28, 13, kLeftAltPressed)},
     {}},
    {"AltGr types its character",
     {Down('Q', 16, u'@', kAltGr), Down('E', 18, u'\u20ac', kAltGr)},
     {'@'}},
    {"CP437 letters",
     {Down(0, 0, u'\u00e9'), Down(0xDE, 40, u'\u00c4', kShiftPressed), Down(0, 0, u'\u00df')},
     {0x82, 0x8E, 0xE1}},
    {"no CP437 code: nothing", {Down(0, 0, u'\u0151'), Down(0, 0, u'\u263a')}, {}},
    {"a character beyond U+FFFF gives nothing, and nothing of it leaks",
     {Down(0, 0, u'\xD83D'), Down(0, 0, u'\xDE00'), Down('B', 48, u'b')},
     {'b'}},
    {"a lone second half gives nothing", {Down(0, 0, u'\xDE00'), Down('B', 48, u'b')}, {'b'}},
    {"modifier keys alone give nothing",
     {Down(0x10, 42, 0, kShiftPressed), Down(0x11, 29, 0, kLeftCtrlPressed),
      Down(0x12, 56, 0, kLeftAltPressed), Down(0x14, 58, 0)},
     {}},
    {"NUL gives nothing", {Down(0x32, 3, 0, kLeftCtrlPressed | kShiftPressed)}, {}},
};

TEST(ConsoleKeys, EventsGiveTheKeyCodes) {
  for (const KeyCase& c : kKeyCases) {
    ConsoleKeyDecoder d{};
    std::vector<int> codes;
    for (const ConsoleKeyEvent& e : c.events) DecodeConsoleKey(d, e, codes);
    EXPECT_EQ(codes, c.codes) << c.name;
  }
}

TEST(ConsoleKeys, ReleasesGiveNothingButAnAltComposition) {
  ConsoleKeyDecoder d{};
  std::vector<int> codes;
  DecodeConsoleKey(d, {false, 1, 'A', 30, u'a', 0}, codes);
  DecodeConsoleKey(d, {false, 1, 0x1B, 1, 27, 0}, codes);
  EXPECT_TRUE(codes.empty());
  // Alt+1+3+0 on the keypad: the presses carry no character, the release of Alt carries é.
  for (uint16_t vk : {0x61, 0x63, 0x60})
    DecodeConsoleKey(d, Down(vk, 79, 0, kLeftAltPressed), codes);
  // The same without NumLock: the keypad's End, PgDn and Ins.
  for (uint16_t vk : {0x23, 0x22, 0x2D})
    DecodeConsoleKey(d, Down(vk, 79, 0, kLeftAltPressed), codes);
  DecodeConsoleKey(d, {false, 1, 0x12, 56, u'\u00e9', 0}, codes);
  EXPECT_EQ(codes, (std::vector<int>{0x82}));
}

TEST(ConsoleKeys, RepeatCountRepeatsTheKey) {
  ConsoleKeyDecoder d{};
  std::vector<int> codes;
  DecodeConsoleKey(d, {true, 3, 0x28, 80, 0, 0}, codes);
  DecodeConsoleKey(d, {true, 2, 'X', 45, u'x', 0}, codes);
  DecodeConsoleKey(d, {true, 0, 'Y', 21, u'y', 0}, codes);  // 0 counts as one press
  EXPECT_EQ(codes, (std::vector<int>{0, 80, 0, 80, 0, 80, 'x', 'x', 'y'}));
}

}  // namespace
