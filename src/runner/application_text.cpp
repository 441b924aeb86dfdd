#include "runner/application_text.h"

#include <vector>

#include "vga/cp437.h"

namespace {

constexpr char kFiller = '\xfa';       // the middle dot that pads an answer's bracket
constexpr size_t kLabelWidth = 18;     // "Handle::::::::::::"
constexpr size_t kAnswerWidth = 46;    // bytes between an answer's brackets, filler included
constexpr size_t kLongestAnswer = 47;  // an answer typed to the field's end has no filler
constexpr std::string_view kHandleLabel = "Handle::::::::::::";
constexpr std::string_view kAddressLabel = "Net (e-mail) add::";

// Whether `line` is shaped as an answer line: a label, then '[' (and whether it is whole).
bool LooksLikeAnswer(std::string_view line) {
  return line.size() > kLabelWidth && line[kLabelWidth] == '[';
}

bool IsWholeAnswer(std::string_view line) {
  return line.size() >= kLabelWidth + kAnswerWidth + 2 &&
         line.size() <= kLabelWidth + kLongestAnswer + 2 && line[kLabelWidth] == '[' &&
         line.back() == ']';
}

std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    size_t end = bytes.find("\r\n");
    lines.push_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

// The answer of an answer line "LABEL[answer...]" with its filler dots: as written, less the
// filler (an answer's own dots at its end cannot be told from the filler and go with it).
// Only a line of the answer's fixed width is one, so an answer is never longer than a field.
bool Answer(std::string_view line, std::string_view label, std::string& answer) {
  if (line.substr(0, label.size()) != label || !IsWholeAnswer(line)) return false;
  std::string_view inside = line.substr(label.size() + 1);
  inside.remove_suffix(1);
  while (!inside.empty() && inside.back() == kFiller) inside.remove_suffix(1);
  answer = std::string(inside);
  return true;
}

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string Cp437Text(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) text += Cp437Utf8(c);
  return text;
}

std::string ApplicationUtf8(std::string_view bytes) {
  std::string text;
  for (std::string_view line : Lines(bytes)) text += Cp437Text(line) + "\n";
  return text;
}

ApplicationSummary SummarizeApplication(std::string_view bytes) {
  ApplicationSummary summary;
  bool handle = false, address = false;
  for (std::string_view line : Lines(bytes)) {
    std::string_view heading = Trimmed(line);
    if (heading == "\xfe Musician reg Part \xfe") summary.musician = true;
    if (heading == "\xfe Artist reg Part \xfe") summary.artist = true;
    if (heading == "\xfe Distro reg Part \xfe") summary.distro = true;
    // The first of each label is the general part's; the parts have no label of the same name.
    if (!handle) handle = Answer(line, "Handle::::::::::::", summary.handle);
    if (!address) address = Answer(line, "Net (e-mail) add::", summary.address);
  }
  return summary;
}

std::string ApplicationProblem(std::string_view bytes) {
  int handles = 0, addresses = 0;
  for (std::string_view line : Lines(bytes)) {
    if (line.find('\r') != std::string_view::npos) return "a CR inside a line";
    if (LooksLikeAnswer(line) && !IsWholeAnswer(line))
      return "an answer line of " + std::to_string(line.size()) + " bytes";
    handles += line.substr(0, kLabelWidth) == kHandleLabel;
    addresses += line.substr(0, kLabelWidth) == kAddressLabel;
  }
  if (handles > 1 || addresses > 1) return "a Handle or Net (e-mail) answer twice";
  return "";
}

std::string PartsChosen(const ApplicationSummary& summary) {
  std::string parts;
  if (summary.musician) parts += " musician";
  if (summary.artist) parts += " artist";
  if (summary.distro) parts += " distro";
  return parts.empty() ? "-" : parts.substr(1);
}
