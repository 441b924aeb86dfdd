// A typed line as one answer of the form: the line's bytes decoded as the screen mode decodes
// keys (UTF-8 letters to their code page 437 codes, the terminal's key sequences to extended
// keys), then applied to an empty answer as the page editor applies keys in one box, so that the
// same text typed either way gives the same answer. What the answer could not take is counted, so
// that the applicant can be told.
#pragma once

#include <string_view>

#include "output/application_record.h"

struct TypedAnswer {
  int over_limit = 0;      // characters typed after FIELD_MAX was reached: dropped
  int left_out_chars = 0;  // characters without a code page 437 code (or bytes not UTF-8)
  int left_out_keys = 0;   // arrows, function keys, Alt+letter, Esc, Enter: no meaning in a line
  bool break_pressed = false;  // a Ctrl-C byte came with the line (input that is not a terminal)
};

// Empties `answer` and types `line` (without its line end) into it: every code but 0, 8, 13 and
// 27 is added while the answer is shorter than FIELD_MAX, Backspace (8, or DEL) takes the last
// character back. A Ctrl-C stops the typing there.
TypedAnswer TypeAnswer(std::string_view line, FieldText& answer);
