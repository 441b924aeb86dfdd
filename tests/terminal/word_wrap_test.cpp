// Lines said in the line mode break at blanks, never inside a word, where the terminal is narrower
// than the line.
#include "terminal/word_wrap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WordWrap, LongLinesBreakAtBlanks) {
  const std::string intro =
      "The application form: answer each question on its line and press Enter; Enter alone "
      "leaves an answer empty. Each answer takes up to 47 characters.";
  struct Case {
    std::string line;
    int width;
    std::string said;
  } cases[] = {
      {intro, 80,
       "The application form: answer each question on its line and press Enter; Enter\n"
       "alone leaves an answer empty. Each answer takes up to 47 characters."},
      {intro, 0, intro},  // a pipe or a file: as it is
      {"short line", 10, "short line"},
      {"short line", 9, "short\nline"},
      {"two  blanks, then a break", 20, "two  blanks, then a\nbreak"},
      {"a verylongword b", 5, "a\nverylongword\nb"},  // a word wider than the line keeps it
      {"Zoë Ærø ünd", 7, "Zoë Ærø\nünd"},             // columns are code points, not bytes
      {"", 5, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Wrapped(c.line, c.width), c.said) << c.line << " " << c.width;
}

}  // namespace
