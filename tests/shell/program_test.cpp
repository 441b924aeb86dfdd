// The main sequence on the headless console: title, menu moves, information screens, exit.
#include "shell/program.h"

#include <gtest/gtest.h>

#include <cstring>

#include "console/console.h"
#include "platform/headless_console.h"
#include "shell/main_menu.h"
#include "support/screen_fixture.h"
#include "support/temp_dir.h"
#include "vga/vga.h"

namespace {

using H = HeadlessConsole;

constexpr int kEsc = 27, kEnter = 13;
const std::vector<int> kDown = {0, 80}, kUp = {0, 72};

// Runs the program to its end and returns how it ended.
ProgramExit RunToEnd() {
  try {
    RunProgram();
  } catch (const ProgramExit& e) {
    return e;
  }
  return ProgramExit{-1, "returned"};
}

// Which menu row (18-21) shows the highlight, or 0 if none; checks the label's attributes too.
int HighlightedRow() {
  int found = 0;
  for (int item = 1; item <= 4; ++item) {
    int row = 17 + item;
    uint8_t first = H::AttrAt(27, row), second = H::AttrAt(29, row);
    if ((first & 0x70) == 0x70) {
      EXPECT_EQ(first, item == 4 ? 0x75 : 0x7D);
      EXPECT_EQ(second, 0x78);
      EXPECT_EQ(found, 0) << "two items highlighted";
      found = row;
    }
  }
  return found;
}

class ProgramTest : public ::testing::Test {
 protected:
  TempDir dir;
  HeadlessConsole console;
  void SetUp() override { WriteSyntheticExecutable(); }
};

TEST_F(ProgramTest, ExitLeavesCreditsOnRows21To24WithTheDefaultPalette) {
  console.Keys({'x', kEsc});
  uint8_t palette[768];
  std::memcpy(palette, Device().Adapter().DacTable(), sizeof palette);
  ProgramExit end = RunToEnd();
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.report, "");
  EXPECT_EQ(H::CharAt(1, 21), 196);
  EXPECT_EQ(H::CharAt(32, 21), ' ');
  EXPECT_EQ(H::CharAt(34, 21), 196);
  EXPECT_EQ(H::CharAt(35, 21), ' ');
  EXPECT_EQ(H::AttrAt(1, 21), 0x08);
  EXPECT_NE(H::RowText(22).find("Vexon"), std::string::npos);
  EXPECT_NE(H::RowText(23).find("Morkh"), std::string::npos);
  EXPECT_EQ(H::AttrAt(3, 22), 0x0B);
  EXPECT_EQ(H::CharAt(34, 24), 196);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CurrentAttr, 7);
  EXPECT_TRUE(Device().Adapter().CursorShown());
  EXPECT_EQ(std::memcmp(Device().Adapter().DacTable(), palette, sizeof palette), 0);
}

TEST_F(ProgramTest, TitleWaitsForAnyKeyAndTheMenuFadesInAfterIt) {
  console.Key(kEsc, 10000);  // Esc on the title goes on to the menu
  console.Key(kEsc, 20000);
  ProgramExit end = RunToEnd();
  EXPECT_EQ(end.exit_code, 0);
  // Title fade in, then at 10 s the key: fade out, menu, fade in; at 20 s Esc: two fades more.
  EXPECT_EQ(console.Now(), 20000u + 2 * 1875u);
}

TEST_F(ProgramTest, MenuMovesOneItemPerArrowAndStopsAtTheEnds) {
  struct Case {
    std::vector<int> keys;
    int row;
  };
  const Case cases[] = {
      {{}, 18},
      {kDown, 19},
      {kUp, 18},                                  // Up on item 1 does nothing
      {{'P'}, 19},                                // capital P is Down
      {{'P', 'H'}, 18},                           // capital H is Up
      {{'p', 'h', 0, 75}, 18},                    // small letters and Left do nothing
      {{0, 80, 0, 80, 0, 80, 0, 80, 0, 80}, 21},  // Down on item 4 does nothing
      {{'P', 'P', 'P', 'P', 0, 72}, 20},
  };
  for (const Case& c : cases) {
    HeadlessConsole one;
    one.Key('x');
    one.Keys(c.keys);
    try {
      RunProgram();
    } catch (const KeysExhausted&) {
    }
    EXPECT_EQ(HighlightedRow(), c.row) << "after " << c.keys.size() << " keys";
    int highlighted = 0;
    for (int row = 18; row <= 21; ++row) highlighted += (H::AttrAt(27, row) & 0x70) == 0x70;
    EXPECT_EQ(highlighted, 1);
    CloseRecordFile(ScreenFile, CodeLocation{0, 0});
  }
}

TEST_F(ProgramTest, EnterOpensTheItemsInformationScreen) {
  struct Case {
    int downs;
    char letter;  // the synthetic screen's letter: 'a' + ScreenId
  };
  const Case cases[] = {{0, 'a' + 3}, {1, 'a' + 1}, {2, 'a' + 5}, {3, 'a' + 2}};  // 3: the form
  for (const Case& c : cases) {
    HeadlessConsole one;
    one.Key('x');
    for (int i = 0; i < c.downs; ++i) one.Keys(kDown);
    one.Key(kEnter);
    try {
      RunProgram();
    } catch (const KeysExhausted&) {
    }
    EXPECT_EQ(H::CharAt(2, 1), c.letter) << c.downs;
    CloseRecordFile(ScreenFile, CodeLocation{0, 0});
  }
}

TEST_F(ProgramTest, EscOnAnInformationScreenGoesBackWithTheSameItemHighlighted) {
  console.Key('x');
  console.Keys(kDown);
  console.Key(kEnter);
  console.Key(kEsc);  // on the members screen
  try {
    RunProgram();
  } catch (const KeysExhausted&) {
  }
  EXPECT_EQ(H::CharAt(2, 1), 'a');  // the menu screen again
  EXPECT_EQ(HighlightedRow(), 19);
  EXPECT_EQ(LastKey, 32);
}

TEST_F(ProgramTest, StartedWithoutQelExeItEndsWithError2) {
  std::remove("qel.exe");
  ProgramExit end = RunToEnd();
  EXPECT_EQ(end.exit_code, 2);
  EXPECT_EQ(end.report, "Runtime error 002 at 0002:0010.\r\n");
}

}  // namespace
