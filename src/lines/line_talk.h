// How the line mode talks: lines said, questions asked on a line of their own and answered by a
// typed line, yes/no questions and numbered choices. Everything said is plain UTF-8 text; an
// answer typed by the applicant is shown only through its code page 437 glyphs, so no typed byte
// ever reaches the terminal as a control code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/application_record.h"
#include "platform/line_device.h"

// Writes each of `lines` and a line end after it, wrapped to the device's LineWidth.
void Say(LineDevice& io, const std::vector<std::string>& lines);
void Say(LineDevice& io, const std::string& line);

// The glyphs of `answer`'s CP437 codes as UTF-8, control codes as their pictures.
std::string ShownAnswer(const FieldText& answer);

// A piece of a typed line quoted back in a message: printable ASCII as it is, every other byte as
// "?", so that nothing typed comes back as a control code.
std::string Quoted(std::string_view typed);

// Writes `prompt` (it ends with a blank; the typing follows on the same line) and reads the line
// typed. False when the input has ended; Ctrl-C ends the program as Ctrl-Break does.
bool Ask(LineDevice& io, const std::string& prompt, std::string& line);
// Ask, where the program cannot go on without an answer: the end of the input ends the program.
std::string AskSurely(LineDevice& io, const std::string& prompt);

// `line` without blanks (or tabs) at either end.
std::string Trimmed(std::string_view line);
// The typed line without blanks at either end, ASCII letters in lower case.
std::string Simplified(std::string_view line);

// Asks until the answer is y, yes, n or no (any case); true for yes.
bool AskYesNo(LineDevice& io, const std::string& question);

// "1. first", "2. second", ...
std::vector<std::string> NumberedList(const std::vector<std::string>& items);

// The number `text` stands for when it is a whole number from 1 to `count`, else 0.
int ChoiceNumber(std::string_view text, int count);
