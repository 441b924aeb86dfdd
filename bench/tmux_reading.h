// A second reader of ANSI art beside ansilove, for art that ansilove cannot read (the aixterm
// brights 90-97 and 100-107): a terminal, tmux. The picture's bytes (cut at the 0x1A and the
// record, as readers cut them) are written into an 80-column pane of a tmux server of its own, its
// CP437 glyphs as UTF-8, and the pane's cells are read back with their colours (capture-pane -e)
// and compared with what the import keeps. For the corpus benchmark; needs tmux on PATH.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lib/ansi_import.h"
#include "lib/screen_source.h"
#include "support/files.h"
#include "vga/cp437.h"

namespace tmux_reading {

// One cell as the terminal shows it: glyph, foreground (-1 for a blank's) and background, as
// text colours 0-15 in the attribute's order; 256 and 24-bit colours are -2.
struct Cell {
  std::string glyph = " ";
  int fg = -1, bg = 0;
  bool operator!=(const Cell& o) const { return glyph != o.glyph || fg != o.fg || bg != o.bg; }
};

using Grid = std::vector<std::vector<Cell>>;  // [row - 1][column - 1], rows 1-23, 80 columns

inline std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

inline int TextColour(int ansi) {
  return kAnsiColourOrder[ansi & 7] | (ansi & 8);
}

// The cells of capture-pane -p -e output: SGR codes as tmux writes them (0, 1, 22, 30-37, 39,
// 40-47, 49, 90-97, 100-107, 38/48 forms, 7 and 27 reverse), glyphs as UTF-8. Reversed, the
// foreground that bold brightened becomes the background, as a terminal shows it.
inline Grid Parse(const std::string& text) {
  Grid grid(kPictureRows, std::vector<Cell>(kPictureColumns));
  int fg = 7, bg = 0;
  bool bold = false, reverse = false;
  size_t at = 0;
  for (int row = 0; row < kPictureRows && at < text.size(); ++row) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    int column = 0;
    for (size_t i = at; i < end;) {
      if (text[i] == '\x1b' && i + 1 < end && text[i + 1] == '[') {
        size_t m = text.find('m', i);
        std::string params = text.substr(i + 2, m - i - 2);
        std::vector<int> p;
        for (size_t from = 0; from <= params.size();) {
          size_t sep = std::min(params.find_first_of(";:", from), params.size());
          p.push_back(sep > from ? std::atoi(params.substr(from, sep - from).c_str()) : 0);
          from = sep + 1;
        }
        for (size_t k = 0; k < p.size(); ++k) {
          int v = p[k];
          if (v == 0) fg = 7, bg = 0, bold = false, reverse = false;
          if (v == 7 || v == 27) reverse = v == 7;
          if (v == 1) bold = true;
          if (v == 22) bold = false;
          if (v >= 30 && v <= 37) fg = TextColour(v - 30);
          if (v == 39) fg = 7;
          if (v >= 40 && v <= 47) bg = TextColour(v - 40);
          if (v == 49) bg = 0;
          if (v >= 90 && v <= 97) fg = TextColour(v - 90 + 8);
          if (v >= 100 && v <= 107) bg = TextColour(v - 100 + 8);
          if (v == 38 || v == 48) {
            (v == 38 ? fg : bg) = -2;
            k += k + 1 < p.size() && p[k + 1] == 5 ? 2 : 4;
          }
        }
        i = m + 1;
        continue;
      }
      size_t length = 1;
      unsigned char lead = static_cast<unsigned char>(text[i]);
      if (lead >= 0xC0) length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (column < kPictureColumns) {
        Cell& cell = grid[row][column];
        cell.glyph = text.substr(i, length);
        int shown_fg = bold && fg >= 0 && fg < 8 ? fg | 8 : fg, shown_bg = bg;
        if (reverse) std::swap(shown_fg, shown_bg);
        cell.fg = cell.glyph == " " ? -1 : shown_fg;
        cell.bg = shown_bg;
      }
      ++column;
      i += length;
    }
    at = end + 1;
  }
  return grid;
}

// The pane's cells after the picture's bytes were written into it, in a pane of `rows` rows; an
// empty grid where tmux could not be run. Works in the current directory.
inline Grid TerminalReading(const std::string& picture, int rows) {
  std::string text;
  for (unsigned char c : picture) text += c >= 0x80 ? Cp437Utf8(c) : std::string(1, char(c));
  WriteBytes("picture.txt", std::vector<uint8_t>(text.begin(), text.end()));
  std::string dir = std::filesystem::current_path().string();
  std::string tmux = "tmux -S '" + dir + "/tmux.sock' ";
  std::string command = tmux + "-f /dev/null new-session -d -x 80 -y " + std::to_string(rows) +
                        " \"printf '\\033[H\\033[2J'; cat '" + dir + "/picture.txt'; touch '" +
                        dir + "/drawn'; sleep 60\"";
  Grid grid;
  if (std::system(command.c_str()) != 0) return grid;
  for (int k = 0; k < 200 && ::access("drawn", F_OK) != 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the pane takes the last bytes
  grid = Parse(Run(tmux + "capture-pane -p -e -N -t 0"));
  Run(tmux + "kill-server 2>/dev/null");
  std::remove("drawn");
  return grid;
}

// The first cell ("row R, column C") where the terminal and the import disagree, "" where they
// agree in rows 1-23 (but the leading blank), or why the terminal could not be asked. Art is
// read in a pane taller than any picture; art that moves the rows of the screen (scroll regions,
// lines inserted) in one of the screen's 25 rows.
inline std::string FirstDifference(const std::string& picture, const ScreenSource& source,
                                   int rows = 200) {
  Grid shown = TerminalReading(picture, rows);
  if (shown.empty()) return "tmux could not be run";
  uint8_t background = BackgroundBits(source.bright_backgrounds);
  for (int row = 1; row <= kPictureRows; ++row)
    for (int column = row == 1 ? 2 : 1; column <= kPictureColumns; ++column) {
      const ScreenCell& c = source.cells[row - 1][column - 1];
      Cell kept;
      kept.glyph = c.ch == 0 ? " " : Cp437Utf8(c.ch);
      kept.fg = kept.glyph == " " ? -1 : c.attr & 15;
      kept.bg = (c.attr & background) >> 4;
      Cell seen = shown[row - 1][column - 1];
      if (seen.glyph == " ") seen.fg = -1;
      if (seen != kept) return "row " + std::to_string(row) + ", column " + std::to_string(column);
    }
  return "";
}

}  // namespace tmux_reading
