/*
 * Both functions return new strings and treat ASCII characters alone, whatever the locale.
 */
#include "header_text.h"

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return lower;
}

std::string Trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  // A character to keep exists here, so the backward search succeeds.
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}
