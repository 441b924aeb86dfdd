#include "form/field_page_editor.h"

#include <stdexcept>
#include <string>

#include "console/console.h"
#include "console/fade.h"
#include "form/confirmation_prompt.h"
#include "form/field_page.h"

namespace {

constexpr uint8_t kBoxColor = 5;            // magenta
constexpr uint8_t kHighlightBoxColor = 13;  // light magenta
constexpr uint8_t kAttrDarkGrey = 0x08;     // on black
constexpr uint8_t kAttrLightGrey = 0x07;    // on black
constexpr uint8_t kAttrWhite = 0x0F;        // on black
constexpr unsigned kTypedStepMs = 200;      // each step of a typed character's brightening
constexpr unsigned kDeletedStepMs = 150;    // each step of a deleted character's dimming
constexpr int kPromptBlankColumn = 28;      // where the prompt's label starts on row 24
constexpr int kPromptBlankWidth = 29;       // columns 28-56: the label and the pair

// The state of one call of the editor.
struct Editor {
  const FieldPage* page;
  FieldText* group;  // the page's answer group, numbered from 1
  int8_t current;    // 1..N; 0 or N + 1 right after a move, until the next pass corrects it
  int8_t previous;   // 1..N: the field the last move left
  bool done;         // the editing phase is over and the prompt is due
  bool typed;        // this pass's key is a character to add
  bool drawn;        // the two fields stand as the next pass would draw them
};

FieldText& Answer(const Editor& e, int field) {
  return e.group[e.page->first_answer + field - 1];
}

// Draws one field's box and its answer; the cursor ends right behind the answer's text.
void DrawField(const Editor& e, int field, bool highlighted) {
  DrawFieldBox(e.page->box_column, static_cast<uint8_t>(e.page->first_row + field - 1),
               highlighted);
  CurrentAttr = highlighted ? kAttrWhite : kAttrDarkGrey;
  PutText(Answer(e, field).view());
}

void StepBack() {
  MoveCursor(CursorColumn() - 1, CursorRow());
}

// One frame of a character's animation: `c` drawn in `attr` at the cursor, held for `ms`, and
// the cursor stepped back onto it.
void AnimationStep(uint8_t c, uint8_t attr, unsigned ms) {
  CurrentAttr = attr;
  PutChar(c);
  Pause(ms);
  StepBack();
}

// Shows a newly typed character brightening from dark grey through light grey to white; the
// cursor starts on the first filler dot behind the old text and ends behind the character.
void FadeInTyped(uint8_t c) {
  AnimationStep(c, kAttrDarkGrey, kTypedStepMs);
  AnimationStep(c, kAttrLightGrey, kTypedStepMs);
  CurrentAttr = kAttrWhite;
  PutChar(c);
}

// Dims the last character of `answer` from white to dark grey, puts a filler dot in its place
// and removes it; the cursor starts right behind it and ends on the dot.
void FadeOutLast(FieldText& answer) {
  uint8_t c = answer.chars[answer.length - 1];
  StepBack();
  AnimationStep(c, kAttrWhite, kDeletedStepMs);
  AnimationStep(c, kAttrLightGrey, kDeletedStepMs);
  CurrentAttr = kAttrDarkGrey;
  PutChar(c);
  StepBack();
  PutChar(kFillerDot);
  StepBack();
  --answer.length;
}

// One pass: correct the field numbers, redraw the field left and the field entered, read one key
// and act on it. The key tests run in this order, each on LastKey as it stands by then, so the
// scan code of an extended key also meets the Enter, Esc and Backspace tests.
void EditPass(Editor& e) {
  const int8_t n = static_cast<int8_t>(e.page->field_count);
  if (e.current < 1) e.current = e.previous = 1;
  if (e.current > n) e.current = e.previous = n;
  if (!e.drawn) {
    DrawField(e, e.previous, false);
    DrawField(e, e.current, true);
  }
  const int8_t drawn_current = e.current, drawn_previous = e.previous;
  const uint8_t drawn_length = Answer(e, e.current).length;

  LastKey = GetKey();
  if (LastKey == 0) {
    LastKey = GetKey();
    e.typed = false;
    if (LastKey == kScanUp) {
      e.previous = e.current;
      --e.current;
    }
    if (LastKey == kScanDown) {
      e.previous = e.current;
      ++e.current;
      if (e.current == n + 1) e.done = true;
    }
  }
  if (LastKey == kKeyEnter) {
    e.typed = false;
    if (e.current == n)
      e.done = true;
    else
      e.previous = e.current;
    ++e.current;
  }
  if (LastKey == kKeyEsc) e.typed = false;
  if (LastKey == kKeyBackspace) {
    e.typed = false;
    FieldText& answer = Answer(e, e.current);
    if (answer.length > 0) FadeOutLast(answer);
  }
  // Only a key that moved nothing is typed, so current is a field here.
  if (e.typed) {
    FieldText& answer = Answer(e, e.current);
    if (answer.length < FIELD_MAX) {
      answer.chars[answer.length++] = LastKey;
      FadeInTyped(LastKey);
    }
  }
  e.typed = true;
  // A key that changed nothing (one past FIELD_MAX, Esc, Backspace in an empty box, an extended
  // key without a move) leaves the fields, the cursor and CurrentAttr as drawn, so drawing them
  // again would change nothing: a paste far past the box's end costs next to nothing per key.
  e.drawn = !e.done && e.current == drawn_current && e.previous == drawn_previous &&
            Answer(e, e.current).length == drawn_length;
}

}  // namespace

void DrawFieldBox(uint8_t column, uint8_t row, bool highlighted) {
  static const std::string kBox = "[" + std::string(FIELD_MAX, static_cast<char>(kFillerDot)) + "]";
  MoveCursor(column, row);
  SetTextColor(highlighted ? kHighlightBoxColor : kBoxColor);
  PutText(kBox);
  MoveCursor(column + 1, row);
}

void EditFieldPage(ScreenId screen) {
  const FieldPage* page = FindFieldPage(screen);
  if (page == nullptr)
    throw std::invalid_argument("EditFieldPage: screen " + std::to_string(screen) +
                                " is not a page of questions");
  Editor e{page, GroupAnswers(page->group), 1, 1, false, true, false};
  for (int field = 1; field <= page->field_count; ++field) Answer(e, field).clear();
  if (page->fades) FadeOut();
  ShowScreen(screen);
  if (page->fades) FadeIn();
  ShowCursor();

  for (;;) {
    e.done = false;
    e.typed = true;
    e.drawn = false;
    do EditPass(e);
    while (!e.done);
    if (AskCorrect()) break;
    // No: blank the label and the pair in the attribute the prompt leaves (magenta on black);
    // current is N + 1, so the next pass makes the last field current again.
    MoveCursor(kPromptBlankColumn, 24);
    PutText(std::string(kPromptBlankWidth, ' '));
  }
  HideCursor();
}
