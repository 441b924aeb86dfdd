// The page editor: moving between fields, typing and deleting with their animations, the cap on
// an answer's length, the prompt at the end and the way back into the fields after No.
#include "form/field_page_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/fade.h"
#include "form_fixture.h"
#include "output/application_record.h"
#include "vga/vga.h"

namespace form_test {
namespace {

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
std::vector<int> Codes(const std::string& s) {
  return std::vector<int>(s.begin(), s.end());
}

const std::vector<int> kUp = {0, kScanUp}, kDown = {0, kScanDown}, kEnter = {kKeyEnter};
const std::vector<int> kYes = {0, kScanLeft, kKeyEnter};  // at the prompt
const std::vector<int> kNo = {kKeyEnter};                 // at the prompt
std::vector<int> Enters(int n) {
  return std::vector<int>(n, kKeyEnter);
}

struct NavigationCase {
  const char* name;
  std::vector<int> keys;             // all keys of general page 1, the prompt's included
  std::vector<std::string> answers;  // general 1-6 afterwards
};
void PrintTo(const NavigationCase& c, std::ostream* os) {
  *os << c.name;
}

class EditorNavigation : public FormTest, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(EditorNavigation, AnswersEndUpInTheirFields) {
  const NavigationCase& c = GetParam();
  for (int k = 1; k <= 12; ++k) {  // an earlier application's answers
    Application.general[k].length = 3;
    std::memcpy(Application.general[k].chars, "old", 3);
  }
  console.Keys(c.keys);
  EditFieldPage(SCR_GENERAL1);
  for (int k = 1; k <= 6; ++k)
    EXPECT_EQ(Application.general[k].view(), c.answers[k - 1]) << "general " << k;
  for (int k = 7; k <= 12; ++k) EXPECT_EQ(Application.general[k].view(), "old");
  EXPECT_EQ(LastKey, kKeyEnter);
  EXPECT_FALSE(Device().Adapter().CursorShown());
  EXPECT_EQ(ShownScreenMark(), ScreenMark(SCR_GENERAL1));
  EXPECT_EQ(console.KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EditorNavigation,
    ::testing::Values(
        NavigationCase{"NothingTyped", Join({Enters(6), kYes}), {"", "", "", "", "", ""}},
        NavigationCase{"EnterMovesOn",
                       Join({Codes("h"), kEnter, Codes("r"), Enters(4), Codes("c"), kEnter, kYes}),
                       {"h", "r", "", "", "", "c"}},
        NavigationCase{"UpOnFieldOneStays",
                       Join({kUp, kUp, Codes("a"), kEnter, Codes("b"), Enters(5), kYes}),
                       {"a", "b", "", "", "", ""}},
        NavigationCase{"UpAndDownMove",
                       Join({Codes("a"), kDown, Codes("b"), kUp, Codes("c"), kDown, kDown,
                             Codes("d"), kDown, kDown, kDown, kDown, kYes}),
                       {"ac", "b", "d", "", "", ""}},
        // Esc and every extended key but Up and Down are dropped; the Left arrow's scan code
        // is not typed as K. The scan code after a 0 meets the later tests too: 8 deletes.
        NavigationCase{"DroppedKeys",
                       Join({{0, kScanLeft},
                             {0, 59},
                             Codes("ab"),
                             {0, kKeyBackspace},
                             {kKeyBackspace, kKeyBackspace},
                             {kKeyEsc},
                             Codes("x"),
                             Enters(6),
                             kYes}),
                       {"x", "", "", "", "", ""}},
        NavigationCase{"TabAndHighCodesAreCharacters",
                       Join({{9, 130, 255}, Enters(6), kYes}),
                       {"\t\x82\xFF", "", "", "", "", ""}},
        // No goes back to the last field, whichever field was current, and Enter there opens
        // the prompt again.
        NavigationCase{"NoReturnsToTheLastField",
                       Join({Enters(6),
                             kNo,
                             Codes("z"),
                             kUp,
                             Codes("y"),
                             kEnter,
                             kEnter,
                             {0, kScanRight},
                             kNo,
                             Codes("w"),
                             kDown,
                             kYes}),
                       {"", "", "", "", "y", "zw"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormTest, LastFieldStaysHighlightedUnderThePromptAndNoBlanksRow24) {
  // Field 6 gets "xy"; Up to field 5 and Down twice opens the prompt.
  Script(Join({Enters(5), Codes("xy"), kUp, kDown, kDown}),
         {{[] {  // the prompt's first key read
             EXPECT_EQ(H::AttrAt(27, 22), 0x0D);
             EXPECT_EQ(H::AttrAt(28, 22), 0x0F);
             EXPECT_EQ(H::AttrAt(27, 21), 0x05);
             EXPECT_FALSE(Device().Adapter().CursorShown());
           },
           kNo},
          {[] {  // back in the fields: field 6 current, the cursor behind its text
             for (int column = 28; column <= 70; ++column) {
               EXPECT_EQ(H::CharAt(column, 24), ' ') << column;
               EXPECT_EQ(H::AttrAt(column, 24), 0x05) << column;
             }
             EXPECT_EQ(CursorColumn(), 30);
             EXPECT_EQ(CursorRow(), 22);
             EXPECT_TRUE(Device().Adapter().CursorShown());
             EXPECT_EQ(H::AttrAt(27, 22), 0x0D);
             EXPECT_EQ(H::AttrAt(27, 21), 0x05);
           },
           Join({Codes("!"), kEnter, kYes})}});
  EditFieldPage(SCR_GENERAL1);
  EXPECT_TRUE(AllStagesRan());
  EXPECT_EQ(Application.general[6].view(), "xy!");
}

TEST_F(FormTest, TheFortyEighthCharacterIsNeitherStoredNorShown) {
  const std::string typed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  uint64_t after_typing = 0;
  Script(Codes(typed.substr(0, 48)), {{[&] {
                                         after_typing = console.Now();
                                         EXPECT_EQ(H::CharAt(74, 17), 'U');  // the 47th
                                         EXPECT_EQ(H::CharAt(75, 17), ']');
                                         EXPECT_EQ(H::AttrAt(75, 17), 0x0D);
                                         EXPECT_EQ(CursorColumn(), 75);
                                       },
                                       Join({Enters(6), kYes})}});
  EditFieldPage(SCR_GENERAL2);
  EXPECT_TRUE(AllStagesRan());
  EXPECT_EQ(Application.general[7].view(), typed.substr(0, 47));
  EXPECT_EQ(after_typing, 47u * 400u);  // the dropped character had no animation either
}

// Keys that change nothing (letters past the 47th, Esc, F1) leave the page exactly as drawn after
// the 47th letter, the cursor included; the keys after them still act: Backspace dims the 47th
// letter away, Down moves to the next field.
TEST_F(FormTest, KeysThatChangeNothingLeaveThePageAsDrawn) {
  const std::string letters(47, 'q');
  TextScreen after_47{};
  Script(Codes(letters), {{[&] { after_47 = Video(); },
                           Join({Codes("rstuvwxyz"), {kKeyEsc}, {0, 59}, {kKeyBackspace}})},
                          {[&] {
                             TextScreen now = Video();
                             now.cells[16][73] = after_47.cells[16][73];  // the 47th, deleted
                             EXPECT_EQ(std::memcmp(now.cells, after_47.cells, sizeof now.cells), 0);
                             EXPECT_EQ(H::CharAt(74, 17), kFillerDot);
                             EXPECT_EQ(CursorColumn(), 74);
                           },
                           Join({kDown, Codes("z")})},
                          {[&] { EXPECT_EQ(H::CharAt(28, 18), 'z'); }, Join({Enters(5), kYes})}});
  EditFieldPage(SCR_GENERAL2);
  EXPECT_TRUE(AllStagesRan());
  EXPECT_EQ(Application.general[7].view(), letters.substr(0, 46));
  EXPECT_EQ(Application.general[8].view(), "z");
}

struct Snapshot {
  unsigned pause_ms;
  uint8_t ch, attr, cursor_column;
  bool operator==(const Snapshot& o) const {
    return pause_ms == o.pause_ms && ch == o.ch && attr == o.attr &&
           cursor_column == o.cursor_column;
  }
};
std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  return os << "{" << s.pause_ms << "ms '" << s.ch << "' " << int(s.attr) << " col "
            << int(s.cursor_column) << "}";
}

TEST_F(FormTest, TypedCharactersBrightenAndDeletedOnesDim) {
  // "ab", then Backspace: b brightens in column 29, then dims there and gives way to a dot.
  std::vector<Snapshot> pauses;
  console.on_pause = [&](unsigned ms) {
    pauses.push_back({ms, H::CharAt(29, 17), H::AttrAt(29, 17), CursorColumn()});
  };
  Script(Join({Codes("ab"), {kKeyBackspace}}),
         {{[&] {  // after the redraw: the dot in the highlighted box's colour, the cursor on it
             EXPECT_EQ(H::CharAt(29, 17), 250);
             EXPECT_EQ(H::AttrAt(28, 17), 0x0F);
             EXPECT_EQ(CursorColumn(), 29);
             EXPECT_EQ(console.Now(), 400u + 400u + 300u);
           },
           Join({Enters(6), kYes})}});
  EditFieldPage(SCR_GENERAL2);
  const std::vector<Snapshot> expected = {
      {200, 250, 0x0D, 29}, {200, 250, 0x0D, 29},  // a, in column 28
      {200, 'b', 0x08, 30}, {200, 'b', 0x07, 30},  // b
      {150, 'b', 0x0F, 30}, {150, 'b', 0x07, 30},  // Backspace
  };
  EXPECT_EQ(pauses, expected);
  EXPECT_EQ(Application.general[7].view(), "a");
}

TEST_F(FormTest, TypedControlCodesAreStoredAndEchoedByTheConsoleRules) {
  struct Case {
    uint8_t code;
    uint8_t cursor_column, cursor_row;  // behind the answer, once the field is redrawn
    uint8_t cell28;                     // what column 28 of the field's row shows then
  };
  const Case cases[] = {
      {7, 28, 17, 250},   // beeps, takes no cell
      {10, 28, 18, 250},  // moves down a row
      {9, 29, 17, 9},     // a glyph like any other
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    const int beeps = console.Beeps();
    Script({c.code}, {{[&] {
                         EXPECT_EQ(CursorColumn(), c.cursor_column);
                         EXPECT_EQ(CursorRow(), c.cursor_row);
                         EXPECT_EQ(H::CharAt(28, 17), c.cell28);
                       },
                       Join({Enters(6), kYes})}});
    EditFieldPage(SCR_GENERAL2);
    EXPECT_TRUE(AllStagesRan());
    EXPECT_EQ(Application.general[7].view(), std::string(1, char(c.code)));
    EXPECT_EQ(console.Beeps() > beeps, c.code == 7);
  }
}

struct PageCase {
  ScreenId screen;
  FieldText* group;
  int first_answer, fields, box_column, first_row;
  bool fades;
};

TEST_F(FormTest, EachPageEditsItsAnswersInItsOwnBoxes) {
  const PageCase cases[] = {
      {SCR_GENERAL1, Application.general, 1, 6, 27, 17, true},
      {SCR_GENERAL2, Application.general, 7, 6, 27, 17, false},
      {SCR_MUSICIAN, Application.musician, 1, 5, 26, 19, true},
      {SCR_ARTIST, Application.artist, 1, 5, 27, 19, false},
      {SCR_DISTRO1, Application.distro, 1, 4, 27, 18, false},
      {SCR_DISTRO2, Application.distro, 5, 4, 27, 18, false},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(int(c.screen));
    int fade_steps = 0;
    console.on_pause = [&](unsigned ms) { fade_steps += ms == kFadeStepMs; };
    // "q" in field 1, "z" in the last field, checked with the last field still highlighted.
    const int last_row = c.first_row + c.fields - 1;
    Script(Join({Codes("q"), Enters(c.fields - 1), Codes("z")}),
           {{[&] {
               EXPECT_EQ(H::CharAt(c.box_column, c.first_row), '[');
               EXPECT_EQ(H::AttrAt(c.box_column, c.first_row), 0x05);  // the field left
               EXPECT_EQ(H::CharAt(c.box_column + 1, c.first_row), 'q');
               EXPECT_EQ(H::AttrAt(c.box_column + 1, c.first_row), 0x08);
               EXPECT_EQ(H::CharAt(c.box_column + 48, last_row), ']');
               EXPECT_EQ(H::AttrAt(c.box_column + 48, last_row), 0x0D);
               EXPECT_EQ(H::CharAt(c.box_column + 1, last_row), 'z');
               EXPECT_EQ(CursorColumn(), c.box_column + 2);
               EXPECT_EQ(CursorRow(), last_row);
               EXPECT_TRUE(Device().Adapter().CursorShown());
             },
             Join({kEnter, kYes})}});
    HideCursor();  // as the page before it leaves the cursor
    EditFieldPage(c.screen);
    EXPECT_TRUE(AllStagesRan());
    EXPECT_EQ(c.group[c.first_answer].view(), "q");
    EXPECT_EQ(c.group[c.first_answer + c.fields - 1].view(), "z");
    EXPECT_EQ(fade_steps, c.fades ? 2 * kFadeSteps : 0);
  }
}

TEST_F(FormTest, DrawFieldBoxKeepsTheBackgroundAndLeavesTheCursorInside) {
  CurrentAttr = 0x1F;  // blue background, white, to see which bits the box takes
  DrawFieldBox(10, 3, true);
  EXPECT_EQ(H::CharAt(10, 3), '[');
  for (int column = 11; column <= 57; ++column) EXPECT_EQ(H::CharAt(column, 3), 250) << column;
  EXPECT_EQ(H::CharAt(58, 3), ']');
  EXPECT_EQ(H::CharAt(59, 3), ' ');
  EXPECT_EQ(H::AttrAt(10, 3), 0x1D);
  EXPECT_EQ(H::AttrAt(58, 3), 0x1D);
  EXPECT_EQ(CursorColumn(), 11);
  DrawFieldBox(10, 3, false);
  EXPECT_EQ(H::AttrAt(30, 3), 0x15);
}

TEST_F(FormTest, OnlyThePagesOfQuestionsCanBeEdited) {
  for (ScreenId screen : {SCR_MENU, SCR_TITLE, SCR_PARTS})
    EXPECT_THROW(EditFieldPage(screen), std::invalid_argument) << int(screen);
}

}  // namespace
}  // namespace form_test
