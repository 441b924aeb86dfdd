// Screen sources: one screen picture as text (screens/FORMAT.md) and its parser. The parser
// refuses, with the file and the place, everything the compiler could not turn into a record.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

constexpr int kPictureRows = 23;     // rows 24 and 25 are never part of a picture
constexpr int kPictureColumns = 80;  // one screen row

struct ScreenCell {
  uint8_t ch;    // CP437 code
  uint8_t attr;  // bits 0-3 foreground, 4-6 background, 7 blink
};

// The attribute bits of a cell's background: 4-6, and on a screen of bright backgrounds the top
// bit too, which there makes the background bright instead of blinking.
constexpr uint8_t BackgroundBits(bool bright_backgrounds) {
  return bright_backgrounds ? 0xF0 : 0x70;
}

// One parsed source. Cells the source leaves out are blanks in attribute 0; cell (1,1) is
// always the record's leading character 0 in attribute 0.
struct ScreenSource {
  std::string path;  // as given, for messages
  int id = -1;       // ScreenId, 0-11
  int rows = 0;      // picture rows given, 1-23
  // The top attribute bit makes a cell's background bright instead of blinking: the program
  // shows the screen with the adapter's blink turned off.
  bool bright_backgrounds = false;
  // How the file was written, so that writing it anew changes only what changed: its comment
  // and blank lines ahead of the picture, as they stand, and the legend line of each attribute
  // (the first, where two letters share one).
  std::string header;
  struct LegendLine {
    char32_t letter;
    std::string text;  // the whole line
  };
  std::map<int, LegendLine> legend_lines;
  ScreenCell cells[kPictureRows][kPictureColumns];  // [row - 1][column - 1]
};

// A source that cannot be compiled. what() reads "PATH: row R, column C: reason" for a cell
// of the picture or its colour layer, "PATH: line L: reason" for the rest of the file.
struct ScreenSourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The ScreenId names, SCR_MENU to SCR_DISTRO2; nullptr outside 0-11.
const char* ScreenName(int id);

// Parses the text of one source; `path` only names it in messages.
ScreenSource ParseScreenSource(const std::string& text, const std::string& path);

// The whole content of a file; one that cannot be read is a ScreenSourceError naming it.
std::string ReadFileBytes(const std::string& path);

// Reads and parses one source file. A file that cannot be read is a ScreenSourceError too.
ScreenSource ReadScreenSource(const std::string& path);
