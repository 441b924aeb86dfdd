// The part selection page: moving, tagging, closing, and the warning when nothing is tagged.
#include "form/part_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_fixture.h"

namespace form_test {
namespace {

struct Tags {
  bool musician, artist, distro;
  bool operator==(const Tags& o) const {
    return musician == o.musician && artist == o.artist && distro == o.distro;
  }
};
std::ostream& operator<<(std::ostream& os, const Tags& t) {
  return os << (t.musician ? "M" : "-") << (t.artist ? "A" : "-") << (t.distro ? "D" : "-");
}
Tags TaggedNow() {
  return {Application.tagged[Musician], Application.tagged[Artist], Application.tagged[Distro]};
}

TEST_F(FormTest, SelectionKeysMoveTagAndClose) {
  struct Case {
    std::vector<int> keys;
    Tags tags;
  };
  const Case cases[] = {
      {{32, 13}, {true, false, false}},
      {{32, 27}, {true, false, false}},                       // Esc closes as Enter does
      {{0, 80, 32, 13}, {false, true, false}},                // Down
      {{'P', 'P', 32, 13}, {false, false, true}},             // P is Down's code
      {{0, 80, 0, 80, 0, 80, 32, 13}, {false, false, true}},  // Down on item 3 stays
      {{0, 72, 32, 13}, {true, false, false}},                // Up on item 1 stays
      {{'P', 'H', 32, 13}, {true, false, false}},             // H is Up's code
      {{0, 32, 13}, {true, false, false}},                    // Alt+D: 0, then scan code 32
      {{32, 32, 'P', 32, 13}, {false, true, false}},          // Space twice untags
      {{32, 'P', 32, 'P', 32, 13}, {true, true, true}},
      {{'p', 'h', 'd', 0, 'M', 13, 32, 13}, {true, false, false}},  // the first Enter warns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    Application.tagged[Musician] = Application.tagged[Artist] = Application.tagged[Distro] = true;
    console.Keys(c.keys);
    SelectRegParts();
    EXPECT_EQ(TaggedNow(), c.tags);
    EXPECT_EQ(LastKey, kKeySpace);
    EXPECT_EQ(CurrentAttr, 0x0F);
    EXPECT_EQ(ShownScreenMark(), ScreenMark(SCR_PARTS));
    EXPECT_EQ(console.KeysLeft(), 0u);
  }
}

TEST_F(FormTest, SelectionRedrawsOnlyTheItemsLeftAndEnteredAndShowsTheMark) {
  // Item 1 tagged, then Down: item 1 normal with its mark, item 2 highlighted, item 3 still as
  // the picture draws it.
  Script({32, 'P'}, {{[] {
                        EXPECT_EQ(H::RowText(18).substr(32, 13), "\u221A Musician ");
                        EXPECT_EQ(H::AttrAt(33, 18), 0x0D);  // the mark
                        EXPECT_EQ(H::AttrAt(34, 18), 0x0D);
                        EXPECT_EQ(H::AttrAt(35, 18), 0x0D);
                        EXPECT_EQ(H::AttrAt(36, 18), 0x08);
                        EXPECT_EQ(H::AttrAt(43, 18), 0x08);
                        EXPECT_EQ(H::CharAt(33, 19), ' ');
                        EXPECT_EQ(H::AttrAt(33, 19), 0x0F);
                        EXPECT_EQ(H::AttrAt(34, 19), 0x7D);
                        EXPECT_EQ(H::AttrAt(35, 19), 0x7D);
                        EXPECT_EQ(H::AttrAt(36, 19), 0x78);
                        EXPECT_EQ(H::AttrAt(43, 19), 0x78);
                        EXPECT_EQ(H::AttrAt(36, 20), 0x0A);
                        EXPECT_EQ(H::CharAt(33, 20), 0);
                      },
                      {13}}});
  SelectRegParts();
  EXPECT_TRUE(AllStagesRan());
}

TEST_F(FormTest, SelectionMarkFollowsEverySpace) {
  std::vector<int> marks;
  console.on_key = [&] { marks.push_back(H::CharAt(33, 18) * 256 + H::AttrAt(33, 18)); };
  console.Keys({32, 32, 32, 13});
  SelectRegParts();
  const int blank = ' ' * 256 + 0x0F, mark = 251 * 256 + 0x0D;
  EXPECT_EQ(marks, (std::vector<int>{blank, mark, blank, mark}));
}

struct FlashSnapshot {
  unsigned ms;
  std::string text;
  uint8_t attr;
  bool operator==(const FlashSnapshot& o) const {
    return ms == o.ms && text == o.text && attr == o.attr;
  }
};
std::ostream& operator<<(std::ostream& os, const FlashSnapshot& s) {
  return os << "{" << s.ms << " '" << s.text << "' " << int(s.attr) << "}";
}

TEST_F(FormTest, ClosingWithNothingTaggedFlashesTheWarningAndKeepsTypedAheadKeys) {
  const std::string warning = "U must select at least one reg part!";
  for (int close : {kKeyEnter, kKeyEsc}) {
    SCOPED_TRACE(close);
    std::vector<FlashSnapshot> pauses;
    console.on_pause = [&](unsigned ms) {
      pauses.push_back({ms, H::RowText(24).substr(19, 37), H::AttrAt(20, 24)});
    };
    const uint64_t start = console.Now();
    // Down to item 2, close; Space and Enter are typed while the warning is held.
    console.Keys({0, 80, close});
    console.Keys({32, 13}, start + 1000);
    bool resumed = false;
    console.on_key = [&] {
      if (console.KeysLeft() != 2) return;
      resumed = true;  // the first key read after the warning
      EXPECT_EQ(console.Now(), start + 2600);
      for (int column = 20; column <= 56; ++column) {
        EXPECT_EQ(H::CharAt(column, 24), ' ') << column;
        EXPECT_EQ(H::AttrAt(column, 24), 0x00) << column;
      }
      EXPECT_EQ(H::AttrAt(34, 19), 0x7D);  // item 2 still highlighted
      EXPECT_EQ(H::CharAt(33, 19), ' ');
    };
    SelectRegParts();
    EXPECT_TRUE(resumed);
    const std::string shown = warning + " ";
    EXPECT_EQ(
        pauses,
        (std::vector<FlashSnapshot>{
            {200, shown, 0x08}, {200, shown, 0x04}, {2000, shown, 0x0C}, {200, shown, 0x04}}));
    EXPECT_EQ(TaggedNow(), (Tags{false, true, false}));
    console.on_pause = nullptr;
  }
}

TEST_F(FormTest, PartItemsDrawAtTheGivenPlace) {
  CurrentAttr = 0x8F;  // blink and white: both give way
  DrawPartItem(5, 2, Distro, true);
  EXPECT_EQ(H::RowText(2).substr(4, 10), " Distro   ");
  EXPECT_EQ(H::AttrAt(5, 2), 0x7D);
  EXPECT_EQ(H::AttrAt(14, 2), 0x78);
  DrawPartItem(5, 2, Artist, false);
  EXPECT_EQ(H::RowText(2).substr(4, 10), " Artist   ");
  EXPECT_EQ(H::AttrAt(6, 2), 0x0D);
  EXPECT_EQ(H::AttrAt(7, 2), 0x08);
}

}  // namespace
}  // namespace form_test
