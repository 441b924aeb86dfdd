#include "terminal/word_wrap.h"

size_t TextColumns(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string Wrapped(std::string_view line, int width) {
  if (width <= 0 || TextColumns(line) <= static_cast<size_t>(width)) return std::string(line);
  std::string out;
  size_t shown = 0;  // columns on the output line so far
  for (size_t at = 0, blank = 0; blank != std::string_view::npos; at = blank + 1) {
    blank = line.find(' ', at);
    std::string_view word = line.substr(at, blank == std::string_view::npos ? blank : blank - at);
    size_t columns = TextColumns(word);
    if (at > 0 && shown > 0 && shown + 1 + columns > static_cast<size_t>(width)) {
      out += '\n';  // the blank becomes the break
      shown = 0;
    } else if (at > 0) {
      out += ' ';
      ++shown;
    }
    out += word;  // a word wider than the line keeps a line of its own
    shown += columns;
  }
  return out;
}
