// Drawing screen records with the teletype writer, and reading them from the screen file.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "console/bright_backgrounds.h"
#include "console/console.h"
#include "console/fade.h"
#include "platform/headless_console.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using H = HeadlessConsole;

// A record from a character stream, every character in `attr`, the rest zeros in attribute 0.
ScreenRecord MakeRecord(const std::vector<uint8_t>& chars, uint8_t attr) {
  ScreenRecord r;
  std::memset(&r, 0, sizeof r);
  for (size_t k = 0; k < chars.size(); ++k) {
    r.chars[k] = chars[k];
    r.attrs[k] = attr;
  }
  return r;
}

TEST(DrawScreen, LeadingZeroTakesColumnOneAndLineEndsLayOutRows) {
  HeadlessConsole console;
  std::vector<uint8_t> s = {0, 'A', 13, 10};
  for (int i = 0; i < 80; ++i) s.push_back('x');  // a full row: wraps by itself
  s.push_back(13);
  s.push_back(10);  // ... so this line end leaves a blank row
  s.push_back('B');
  s.push_back(8);  // steps back over B without erasing
  s.push_back(7);  // beeps, takes no cell
  s.push_back('C');
  ScreenRecord r = MakeRecord(s, 0x1E);
  r.attrs[0] = 0;
  CurrentAttr = 0x07;
  DrawScreen(r);
  EXPECT_EQ(H::CharAt(1, 1), 0);
  EXPECT_EQ(H::AttrAt(1, 1), 0);
  EXPECT_EQ(H::CharAt(2, 1), 'A');
  EXPECT_EQ(H::CharAt(80, 2), 'x');
  EXPECT_EQ(H::CharAt(1, 3), ' ');
  EXPECT_EQ(H::CharAt(1, 4), 'C');
  EXPECT_EQ(console.Beeps(), 1);
}

TEST(DrawScreen, StopsOnRow24AndLeavesTheStopAttribute) {
  HeadlessConsole console;
  std::vector<uint8_t> s;
  for (int row = 0; row < 23; ++row) {
    s.push_back('r');
    s.push_back(13);
    s.push_back(10);
  }
  s.push_back('!');  // would be drawn on row 24
  ScreenRecord r = MakeRecord(s, 0x02);
  r.attrs[s.size() - 1] = 0x5A;
  CurrentAttr = 0x70;  // light grey background: the clear uses it
  DrawScreen(r);
  EXPECT_EQ(CursorRow(), 24);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CurrentAttr, 0x5A);
  EXPECT_EQ(H::CharAt(1, 24), ' ');
  EXPECT_EQ(H::AttrAt(1, 24), 0x70);
  EXPECT_EQ(H::AttrAt(40, 25), 0x70);
  EXPECT_EQ(H::AttrAt(2, 5), 0x70);  // a cell the picture leaves out keeps the clear's blank
  EXPECT_EQ(H::AttrAt(1, 23), 0x02);
}

TEST(DrawScreen, ARecordThatNeverReachesRow24IsDrawnToItsEnd) {
  HeadlessConsole console;
  ScreenRecord r = MakeRecord({}, 0);
  for (int k = 0; k < kScreenRecordChars; ++k) {
    r.chars[k] = 8;  // never moves the cursor on
    r.attrs[k] = static_cast<uint8_t>(k);
  }
  DrawScreen(r);
  EXPECT_EQ(CurrentAttr, static_cast<uint8_t>(2000));
}

// A record that ends in the mark of bright backgrounds turns the adapter's blink off while it
// shows, and the fades leave it so; the next record without the mark turns it on again. The
// program's own screens have no mark.
TEST(DrawScreen, AMarkedRecordShowsBrightBackgroundsUntilTheNextScreen) {
  HeadlessConsole console;
  ScreenRecord bright = MakeRecord({0, 'A', 13, 10}, 0x9E);
  bright.attrs[0] = 0;
  for (int row = 2; row <= 23; ++row) bright.chars[row * 2] = 13, bright.chars[row * 2 + 1] = 10;
  MarkBrightBackgrounds(bright);
  ASSERT_TRUE(HasBrightBackgrounds(bright));
  CurrentAttr = 0;
  DrawScreen(bright);
  EXPECT_TRUE(Video().bright_backgrounds);
  EXPECT_EQ(H::AttrAt(2, 1), 0x9E);
  EXPECT_EQ(CursorRow(), 24);  // the mark lies beyond the stop and is never drawn
  FadeOut();
  FadeIn();
  EXPECT_TRUE(Video().bright_backgrounds);
  DrawScreen(MakeRecord({0, 'B'}, 0x9E));
  EXPECT_FALSE(Video().bright_backgrounds);

  std::vector<uint8_t> file = ReadBytes(QEL_SCREEN_FILE);
  ASSERT_EQ(file.size(), kScreenCount * SCREEN_RECORD_SIZE);
  for (int id = 0; id < kScreenCount; ++id) {
    ScreenRecord r;
    std::memcpy(&r, file.data() + id * SCREEN_RECORD_SIZE, sizeof r);
    EXPECT_FALSE(HasBrightBackgrounds(r)) << id;
  }
}

TEST(ShowScreen, ReadsTheRecordByNumberAndFailsBeyondTheFile) {
  TempDir dir;
  HeadlessConsole console;
  FILE* f = std::fopen(kScreenFileName, "wb");
  for (int id = 0; id < kScreenCount; ++id) {
    ScreenRecord r = MakeRecord({0, static_cast<uint8_t>('a' + id)}, 0x0E);
    std::fwrite(&r, sizeof r, 1, f);
  }
  std::fclose(f);
  OpenRecordFile(ScreenFile, kScreenFileName, SCREEN_RECORD_SIZE, FileAccess::kReadWrite,
                 CodeLocation{0, 0});
  ShowScreen(SCR_DISTRO2);
  EXPECT_EQ(H::CharAt(2, 1), 'a' + 11);
  try {
    ShowScreen(12);
    FAIL() << "record 12 was read";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.exit_code, 100);
    EXPECT_EQ(e.report, "Runtime error 100 at 0003:0030.\r\n");
  }
}

}  // namespace
