// The six pages of questions of the application form: which picture each shows, which answers
// its fields edit and where its boxes stand.
#pragma once

#include <cstdint>

#include "console/screen.h"
#include "output/application_record.h"

// The answer groups of the ApplicationRecord that a page's fields edit.
enum class AnswerGroup : uint8_t { kGeneral, kMusician, kArtist, kDistro };

struct FieldPage {
  ScreenId screen;
  AnswerGroup group;
  uint8_t first_answer;  // 1-based number, in the group, of the answer that field 1 edits
  uint8_t field_count;   // N: 4, 5 or 6
  uint8_t box_column;    // 1-based column of every box's opening bracket
  uint8_t first_row;     // 1-based row of field 1; field k stands on first_row + k - 1
  bool fades;            // the picture is brought in with FadeOut and FadeIn
};

// The page whose picture is `screen`, or nullptr when no page of questions uses it.
const FieldPage* FindFieldPage(ScreenId screen);

// The answers of `group` in Application, numbered from 1 (index 0 unused).
FieldText* GroupAnswers(AnswerGroup group);
