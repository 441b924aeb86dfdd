#include "runner/application_text.h"

#include <vector>

#include "vga/cp437.h"

namespace {

constexpr char kFiller = '\xfa';  // the middle dot that pads an answer's bracket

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
bool Answer(std::string_view line, std::string_view label, std::string& answer) {
  if (line.substr(0, label.size()) != label || line.size() <= label.size() ||
      line[label.size()] != '[')
    return false;
  std::string_view inside = line.substr(label.size() + 1);
  if (!inside.empty() && inside.back() == ']') inside.remove_suffix(1);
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

std::string PartsChosen(const ApplicationSummary& summary) {
  std::string parts;
  if (summary.musician) parts += " musician";
  if (summary.artist) parts += " artist";
  if (summary.distro) parts += " distro";
  return parts.empty() ? "-" : parts.substr(1);
}
