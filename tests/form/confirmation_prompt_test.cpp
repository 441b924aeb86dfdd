// The confirmation prompt: which keys choose Yes or No, how the pair and the label are drawn,
// and what the prompt leaves on row 24.
#include "form/confirmation_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_fixture.h"
#include "vga/vga.h"

namespace form_test {
namespace {

TEST_F(FormTest, PromptKeysChooseAndOnlyEnterConfirms) {
  struct Case {
    std::vector<int> keys;
    bool yes;
  };
  const Case cases[] = {
      {{13}, false},
      {{0, 75, 13}, true},
      {{0, 75, 0, 77, 13}, false},
      {{0, 75, 0, 75, 13}, true},
      {{0, 77, 13}, false},
      {{'K', 13}, true},
      {{'K', 'M', 13}, false},
      {{'k', 13}, false},
      {{'K', 'm', 13}, true},
      // Esc, Up, Down, Space and others only redraw the pair.
      {{'K', 27, 0, 72, 0, 80, 32, 'y', 'n', 13}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    console.Keys(c.keys);
    EXPECT_EQ(AskCorrect(), c.yes);
    EXPECT_EQ(LastKey, kKeyEnter);
    EXPECT_TRUE(Device().Adapter().CursorShown());
    EXPECT_EQ(console.KeysLeft(), 0u);
  }
}

// The attributes of columns 42-51, Yes's five cells and then No's.
std::vector<int> PairAttrs() {
  std::vector<int> attrs;
  for (int column = 42; column <= 51; ++column) attrs.push_back(H::AttrAt(column, 24));
  return attrs;
}

TEST_F(FormTest, PromptDrawsTheChosenOptionOnLightGreyWithTheCursorHidden) {
  const std::vector<int> no_chosen = {0x0D, 0x0D, 0x05, 0x05, 0x05, 0x7D, 0x7D, 0x75, 0x75, 0x75};
  const std::vector<int> yes_chosen = {0x7D, 0x7D, 0x75, 0x75, 0x75, 0x0D, 0x0D, 0x05, 0x05, 0x05};
  std::vector<std::vector<int>> seen;
  console.on_key = [&] {
    seen.push_back(PairAttrs());
    EXPECT_FALSE(Device().Adapter().CursorShown());
    EXPECT_EQ(H::RowText(24).substr(27, 24), "Is it correct: Yes  No  ");
  };
  console.Keys({'K', 'x', 'M', 13});
  EXPECT_FALSE(AskCorrect());
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{no_chosen, yes_chosen, yes_chosen, no_chosen}));
}

TEST_F(FormTest, PromptLeavesTheLabelWithoutItsColonAndRow24BlankBehindIt) {
  console.Keys({'K', 13});
  ASSERT_TRUE(AskCorrect());
  EXPECT_EQ(H::RowText(24).substr(27, 13), "Is it correct");
  const std::vector<int> label_attrs = {0x0D, 0x05, 0x05, 0x0D, 0x05, 0x05, 0x0D,
                                        0x05, 0x05, 0x05, 0x05, 0x05, 0x05};
  for (int column = 28; column <= 40; ++column)
    EXPECT_EQ(H::AttrAt(column, 24), label_attrs[column - 28]) << column;
  for (int column = 41; column <= 70; ++column) {
    EXPECT_EQ(H::CharAt(column, 24), ' ') << column;
    EXPECT_EQ(H::AttrAt(column, 24), 0x05) << column;
  }
  EXPECT_EQ(H::AttrAt(71, 24), 0x07);  // untouched
  EXPECT_EQ(CurrentAttr, 0x05);
}

TEST_F(FormTest, CorrectLabelStartsWhereItIsAsked) {
  DrawCorrectLabel(3, 5);
  EXPECT_EQ(H::RowText(5).substr(0, 18), "  Is it correct:  ");
  EXPECT_EQ(H::AttrAt(16, 5), 0x0D);  // the colon
  EXPECT_EQ(CursorColumn(), 17);
}

}  // namespace
}  // namespace form_test
