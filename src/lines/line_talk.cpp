#include "lines/line_talk.h"

#include "console/console.h"
#include "terminal/word_wrap.h"
#include "vga/cp437.h"

void Say(LineDevice& io, const std::vector<std::string>& lines) {
  std::string text;
  int width = io.LineWidth();
  for (const std::string& line : lines) text += Wrapped(line, width) + "\n";
  io.Write(text);
}

void Say(LineDevice& io, const std::string& line) {
  io.Write(Wrapped(line, io.LineWidth()) + "\n");
}

std::string ShownAnswer(const FieldText& answer) {
  std::string shown;
  for (uint8_t c : answer.view()) shown += Cp437Utf8(c);
  return shown;
}

std::string Quoted(std::string_view typed) {
  std::string quoted = "\"";
  for (char c : typed) quoted += c >= 0x20 && c < 0x7F ? c : '?';
  return quoted + "\"";
}

bool Ask(LineDevice& io, const std::string& prompt, std::string& line) {
  io.Write(prompt);
  bool typed = io.ReadLine(line);
  if (io.BreakPending()) BreakProgram();
  return typed;
}

std::string AskSurely(LineDevice& io, const std::string& prompt) {
  std::string line;
  if (!Ask(io, prompt, line)) io.InputEnded();
  return line;
}

std::string Trimmed(std::string_view line) {
  size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  size_t last = line.find_last_not_of(" \t");
  return std::string(line.substr(first, last - first + 1));
}

std::string Simplified(std::string_view line) {
  std::string text = Trimmed(line);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool AskYesNo(LineDevice& io, const std::string& question) {
  for (;;) {
    std::string answer = Simplified(AskSurely(io, question + " Type y for yes or n for no: "));
    if (answer == "y" || answer == "yes") return true;
    if (answer == "n" || answer == "no") return false;
    Say(io, "Please answer with y (yes) or n (no).");
  }
}

std::vector<std::string> NumberedList(const std::vector<std::string>& items) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < items.size(); ++i)
    lines.push_back(std::to_string(i + 1) + ". " + items[i]);
  return lines;
}

int ChoiceNumber(std::string_view text, int count) {
  if (text.empty() || text.size() > 2) return 0;
  int number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= count ? number : 0;
}
