#include "screen_writer.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "vga/cp437.h"

namespace {

// Foreground letters on black: dark colours 0-7 here, bright ones 8-15 as the capitals.
constexpr char kColourInitials[] = "kbgcrmyw";

// The letters for every other attribute, in the order they are handed out; none of them is a
// colour initial, a blank or '|'. Past ASCII come the letters of Latin-1 and Latin Extended-A,
// so that all 256 attributes can have one.
constexpr char kAsciiLetters[] =
    "1234567890adefhijlnopqstuvxzADEFHIJLNOPQSTUVXZ!\"#$%&'()*+,-./:;<=>?@[\\]^_`{}~";

const std::vector<char32_t>& OtherLetters() {
  static const std::vector<char32_t> letters = [] {
    std::vector<char32_t> all(kAsciiLetters, kAsciiLetters + sizeof kAsciiLetters - 1);
    for (char32_t cp = 0xC0; cp <= 0x17F; ++cp)
      if (cp != 0xD7 && cp != 0xF7) all.push_back(cp);  // not the multiplication and division signs
    return all;
  }();
  return letters;
}

constexpr const char* kColourNames[16] = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow",    "white",
};

// The letter of every attribute the picture uses; 0 for attribute 0 and the unused ones. An
// attribute that the source already had a legend line for keeps its letter.
void ChooseLetters(const ScreenSource& source, char32_t letters[256]) {
  bool used[256] = {};
  for (int row = 0; row < source.rows; ++row)
    for (const ScreenCell& c : source.cells[row]) used[c.attr] = true;
  std::set<char32_t> taken;
  for (int attr = 0; attr < 256; ++attr) {
    letters[attr] = 0;
    auto kept = source.legend_lines.find(attr);
    if (used[attr] && attr != 0 && kept != source.legend_lines.end())
      taken.insert(letters[attr] = kept->second.letter);
  }
  size_t next = 0;
  for (int attr = 1; attr < 256; ++attr) {
    if (!used[attr] || letters[attr]) continue;
    char32_t initial = attr < 8    ? kColourInitials[attr]
                       : attr < 16 ? kColourInitials[attr - 8] - 'a' + 'A'
                                   : 0;
    if (!initial || taken.count(initial)) {
      while (taken.count(OtherLetters().at(next))) ++next;
      initial = OtherLetters().at(next++);
    }
    taken.insert(letters[attr] = initial);
  }
}

std::string LegendLine(int attr, char32_t letter, bool bright_backgrounds) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", attr);
  std::string line = "legend ";
  AppendUtf8(line, letter);
  int background = (attr & BackgroundBits(bright_backgrounds)) >> 4;
  line +=
      std::string(" ") + hex + " " + kColourNames[attr & 0x0F] + " on " + kColourNames[background];
  if ((attr & 0x80) && !bright_backgrounds) line += ", blinking";
  return line + "\n";
}

}  // namespace

std::string FormatScreenSource(const ScreenSource& source, const std::string& comment) {
  if (!ScreenName(source.id)) throw ScreenSourceError(source.path + ": no screen named");
  char32_t letters[256];
  ChooseLetters(source, letters);
  std::string text = source.header;
  size_t from = 0;
  while (source.header.empty() && from < comment.size()) {
    size_t nl = comment.find('\n', from);
    if (nl == std::string::npos) nl = comment.size();
    text += "# " + comment.substr(from, nl - from) + "\n";
    from = nl + 1;
  }
  text += std::string("screen ") + ScreenName(source.id) + "\n";
  if (source.bright_backgrounds) text += "backgrounds bright\n";
  for (int attr = 1; attr < 256; ++attr) {
    if (!letters[attr]) continue;
    auto kept = source.legend_lines.find(attr);
    text += kept != source.legend_lines.end()
                ? kept->second.text + "\n"
                : LegendLine(attr, letters[attr], source.bright_backgrounds);
  }
  text += "picture\n";
  for (int row = 0; row < source.rows; ++row) {
    text += "|";
    for (const ScreenCell& c : source.cells[row]) text += Cp437Utf8(c.ch);
    text += "|\n";
  }
  text += "colours\n";
  for (int row = 0; row < source.rows; ++row) {
    text += "|";
    for (const ScreenCell& c : source.cells[row]) AppendUtf8(text, c.attr ? letters[c.attr] : U' ');
    text += "|\n";
  }
  return text;
}
