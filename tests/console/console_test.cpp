// The teletype writer, attribute rules, cursor moves and Ctrl-Break.
#include "console/console.h"

#include <gtest/gtest.h>

#include "platform/headless_console.h"
#include "vga/vga.h"

namespace {

using H = HeadlessConsole;

TEST(PutChar, ControlCodesMoveTheCursorWithoutDrawing) {
  HeadlessConsole console;
  CurrentAttr = 0x1E;
  ClearScreen();
  PutText("ab");
  PutChar(8);  // back onto b, erasing nothing
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(H::CharAt(2, 1), 'b');
  PutChar(7);  // beeps, takes no cell
  EXPECT_EQ(console.Beeps(), 1);
  EXPECT_EQ(CursorColumn(), 2);
  PutChar(13);
  EXPECT_EQ(CursorColumn(), 1);
  PutChar(8);  // column 1 stays
  EXPECT_EQ(CursorColumn(), 1);
  PutChar(10);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
  PutChar(0);  // 0 is a glyph, not a terminator
  EXPECT_EQ(H::CharAt(1, 2), 0);
  EXPECT_EQ(H::AttrAt(1, 2), 0x1E);
  EXPECT_EQ(CursorColumn(), 2);
}

TEST(PutChar, WrapsFromColumn80AndScrollsOnRow25) {
  HeadlessConsole console;
  CurrentAttr = 0x07;
  ClearScreen();
  MoveCursor(80, 24);
  PutChar('x');
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
  MoveCursor(1, 1);
  PutChar('t');
  MoveCursor(80, 25);
  CurrentAttr = 0x4F;
  PutChar('y');  // wraps off row 25: the screen scrolls, the new row is blank in CurrentAttr
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(H::CharAt(80, 24), 'y');
  EXPECT_EQ(H::CharAt(80, 23), 'x');
  EXPECT_NE(H::CharAt(1, 1), 't');
  EXPECT_EQ(H::CharAt(1, 25), ' ');
  EXPECT_EQ(H::AttrAt(1, 25), 0x4F);
  PutChar(10);  // a line feed on row 25 scrolls too
  EXPECT_EQ(H::CharAt(80, 23), 'y');
}

TEST(MoveCursor, IgnoresCellsOffTheScreen) {
  HeadlessConsole console;
  MoveCursor(10, 5);
  for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}}) {
    MoveCursor(c, r);
    EXPECT_EQ(CursorColumn(), 10);
    EXPECT_EQ(CursorRow(), 5);
  }
}

TEST(Attributes, SetTextColorAndBackgroundKeepTheirOwnBits) {
  struct Case {
    uint8_t before;
    bool color;  // SetTextColor, else SetTextBackground
    uint8_t value, after;
  };
  const Case cases[] = {
      {0xF7, true, 13, 0x7D},   // blink and old foreground go, background stays
      {0x70, true, 20, 0xF4},   // above 15: low nibble plus blink
      {0x0D, false, 7, 0x7D},   // background set, foreground kept
      {0x8D, false, 15, 0xFD},  // 15 gives light grey; blink kept
      {0x7D, false, 0, 0x0D},
  };
  HeadlessConsole console;
  for (const Case& c : cases) {
    CurrentAttr = c.before;
    if (c.color)
      SetTextColor(c.value);
    else
      SetTextBackground(c.value);
    EXPECT_EQ(CurrentAttr, c.after) << int(c.before) << " " << int(c.value);
  }
}

TEST(GetKey, DeliversScriptedCodesInOrder) {
  HeadlessConsole console;
  console.Keys({0, 72, 'a'});
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(GetKey(), 72);
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_THROW(GetKey(), KeysExhausted);
}

TEST(CtrlBreak, ActsAtTheNextKeyReadOrOutput) {
  {
    HeadlessConsole console;
    console.Key('a');
    console.Break();
    try {
      GetKey();
      FAIL() << "the break was not acted on";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.exit_code, 255);
      EXPECT_EQ(e.report, "^C\r\n");
    }
  }
  {
    HeadlessConsole console;
    console.Break(100);  // pressed during the pause
    PutChar('a');
    Pause(200);
    EXPECT_THROW(PutChar('b'), ProgramExit);
    EXPECT_EQ(H::CharAt(2, 1), ' ');
  }
}

}  // namespace
