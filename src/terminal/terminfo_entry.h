// Reads what qel needs from a compiled terminfo entry, the terminal's own description as ncurses
// writes it (the format of term(5)): how many colours the terminal has and whether it takes
// direct (24-bit) colours. Pure: bytes in, a description out.
#pragma once

#include <string>
#include <string_view>

struct TerminfoEntry {
  std::string names;          // the entry's names, '|' between them ("xterm-256color|xterm ...")
  long colors = -1;           // max_colors; -1 when the entry has none
  bool direct_color = false;  // RGB, Tc or setrgbf with setrgbb: 24-bit colours are taken
  bool background_erase = false;  // bce: erasing fills with the current background colour
};

enum class TerminfoResult {
  kOk,
  kNotTerminfo,  // no terminfo magic number at the start
  kMalformed,    // a section runs past the end, or a count or size is negative
};

// Parses an entry in the legacy format (magic 0432, 16-bit numbers) or the extended-number format
// (magic 01036, 32-bit numbers), with or without the extended capabilities that follow it.
TerminfoResult ParseTerminfo(std::string_view bytes, TerminfoEntry& entry);
