// A typed line as an answer: the same codes the screen mode stores for the same keys, and a count
// of what could not be kept.
#include "lines/typed_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One typed line with the bytes the field must end up holding and the tallies the user is told of;
// `what` names the row in a failure.
struct Case {
  const char* what;
  std::string line;
  std::string stored;  // CP437 bytes
  // Counts go by character, not by byte: a two-byte é past the limit adds 1 to over_limit, and a
  // four-byte emoji adds 1 to left_out_chars. An escape sequence such as Esc [ 1 5 ~ is one
  // left-out key.
  int over_limit, left_out_chars, left_out_keys;
  // True only for Ctrl-C, where reading ends: the "cd" after it is neither stored nor counted.
  bool break_pressed;
};

TEST(TypeAnswer, StoresWhatTheScreenModeStores) {
  // Fills the field exactly, so the next character must be refused unless a Backspace comes first.
  const std::string a47(47, 'a');
  // Some literals are split because a hex escape swallows every hex digit after it: \x7f followed
  // by c would be read as one escape.
  const Case cases[] = {
      {"plain text", "Zed-42", "Zed-42", 0, 0, 0, false},
      {"an empty line", "", "", 0, 0, 0, false},
      {"letters beyond ASCII to CP437", "Z\u00e9 J\u00fcrgen \u00a3", "Z\x82 J\x81rgen \x9c", 0, 0,
       0, false},
      {"the 48th character dropped", a47 + "bc", a47, 2, 0, 0, false},
      {"non-ASCII over the limit counts as over", a47 + "\u00e9", a47, 1, 0, 0, false},
      {"DEL and BS take back",
       "abx\x7f"
       "c\bd",
       "abd", 0, 0, 0, false},
      {"Backspace on nothing", "\x7f\x7fok", "ok", 0, 0, 0, false},
      {"room again after a Backspace", a47 + "\x7fz", a47.substr(0, 46) + "z", 0, 0, 0, false},
      {"a tab and other control codes kept", "a\tb\x01", "a\tb\x01", 0, 0, 0, false},
      {"no CP437 glyph: left out", "x\U0001F600y\u20acz", "xyz", 0, 2, 0, false},
      {"a control picture never becomes a control code", "\u263a!", "!", 0, 1, 0, false},
      {"Latin-1 bytes are no UTF-8", "caf\xe9 ok", "caf ok", 0, 1, 0, false},
      {"a stray continuation byte",
       "a\x80"
       "b",
       "ab", 0, 1, 0, false},
      {"arrows and function keys", "a\x1b[Db\x1bOP\x1b[15~c", "abc", 0, 0, 3, false},
      {"Alt+letter and a lone Esc", "\x1bxa\x1b", "a", 0, 0, 2, false},
      {"a CR inside the line", "a\rb", "ab", 0, 0, 1, false},
      {"Ctrl-C stops the typing",
       "ab\x03"
       "cd",
       "ab", 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FieldText answer;
    answer.length = 3;  // an earlier answer: typing starts afresh
    TypedAnswer typed = TypeAnswer(c.line, answer);
    // The empty line checks the fresh start: had the old length of 3 survived, this view would not
    // be empty.
    EXPECT_EQ(std::string(answer.view()), c.stored);
    EXPECT_EQ(typed.over_limit, c.over_limit);
    EXPECT_EQ(typed.left_out_chars, c.left_out_chars);
    EXPECT_EQ(typed.left_out_keys, c.left_out_keys);
    EXPECT_EQ(typed.break_pressed, c.break_pressed);
  }
}

}  // namespace
