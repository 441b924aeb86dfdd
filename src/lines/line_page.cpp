#include "lines/line_page.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "form/field_page.h"
#include "lines/line_talk.h"
#include "lines/screen_words.h"
#include "lines/typed_answer.h"

namespace {

// A question's label as its picture shows it, left of its box, without the colons that pad it
// to 18 characters ("Handle::::::::::::" is "Handle").
std::string QuestionLabel(const FieldPage& page, int field) {
  std::string label = RowWords(page.first_row + field - 1, 1, page.box_column - 1);
  while (!label.empty() && label.back() == ':') label.pop_back();
  return label;
}

// Tells what the answer could not take.
void SayLeftOut(LineDevice& io, const TypedAnswer& typed) {
  if (typed.over_limit > 0)
    Say(io, "Only the first " + std::to_string(FIELD_MAX) + " characters were kept; " +
                std::to_string(typed.over_limit) +
                (typed.over_limit == 1 ? " more was left out." : " more were left out."));
  if (typed.left_out_chars > 0)
    Say(io, std::to_string(typed.left_out_chars) +
                (typed.left_out_chars == 1 ? " character was" : " characters were") +
                " left out: the application file cannot hold it in its code page.");
  if (typed.left_out_keys > 0)
    Say(io, "Arrow, function and other special keys have no use in an answer and were left out.");
}

void AskAnswer(LineDevice& io, const std::string& prompt, FieldText& answer) {
  TypedAnswer typed = TypeAnswer(AskSurely(io, prompt), answer);
  if (typed.break_pressed) BreakProgram();
  SayLeftOut(io, typed);
}

void ReadBack(LineDevice& io, const std::vector<std::string>& labels, FieldText* answers) {
  std::vector<std::string> lines;
  for (size_t k = 0; k < labels.size(); ++k) {
    const FieldText& answer = answers[k];
    lines.push_back(labels[k] + ": " + (answer.length == 0 ? "(empty)" : ShownAnswer(answer)));
  }
  Say(io, "");
  Say(io, "Your answers on this page:");
  Say(io, NumberedList(lines));
}

// After a no: which answer to type again; 0 when none.
int AnswerToChange(LineDevice& io, int count) {
  const std::string range = "1 to " + std::to_string(count);
  for (;;) {
    std::string choice =
        Simplified(AskSurely(io, "Which answer do you want to change? Type its number, " + range +
                                     " (Enter alone: none): "));
    if (choice.empty()) return 0;
    if (int number = ChoiceNumber(choice, count)) return number;
    Say(io, "There is no answer " + Quoted(choice) + " on this page; type a number from " + range +
                ".");
  }
}

}  // namespace

void AnswerFieldPage(LineDevice& io, ScreenId screen) {
  const FieldPage& page = *FindFieldPage(screen);
  FieldText* answers = GroupAnswers(page.group) + page.first_answer;
  for (int k = 0; k < page.field_count; ++k) answers[k].clear();
  ShowScreen(screen);

  std::vector<std::string> labels;
  for (int field = 1; field <= page.field_count; ++field)
    labels.push_back(QuestionLabel(page, field));
  Say(io, "");
  Say(io, ScreenWords(1, page.first_row - 1));
  for (int k = 0; k < page.field_count; ++k) AskAnswer(io, labels[k] + ": ", answers[k]);
  for (;;) {
    ReadBack(io, labels, answers);
    if (AskYesNo(io, "Is it correct?")) return;
    int number = AnswerToChange(io, page.field_count);
    if (number > 0)
      AskAnswer(io, "New answer for " + labels[number - 1] + " (Enter alone leaves it empty): ",
                answers[number - 1]);
  }
}
