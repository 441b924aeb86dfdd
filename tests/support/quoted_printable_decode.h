// Decoding quoted-printable in tests, for reading the text part of what was mailed: soft line
// breaks ("=" at a line's end) are removed, "=XX" becomes its byte.
#pragma once

#include <string>

inline std::string FromQuotedPrintable(const std::string& text) {
  auto hex = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
    } else if (i + 2 < text.size()) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    }
  }
  return out;
}
