#include "runner/index_line.h"

#include <cstdio>

#include "runner/session_names.h"

namespace {

void AppendEscape(std::string& out, unsigned code_point) {
  char code[8];
  std::snprintf(code, sizeof code, "\\u%04x", code_point);
  out += code;
}

// Characters written as escapes although JSON allows them raw: C1 controls, which terminals
// obey; the line and paragraph separators, which end a line for some readers; the marks and
// embeddings that turn text's direction, so that no field shows as another or hides the next.
bool IsShownAsEscape(unsigned code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 (overlong forms,
// surrogates and code points above U+10FFFF are not well formed); `code` is set to its code point.
size_t Utf8SequenceLength(std::string_view text, unsigned& code) {
  unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t length;
  unsigned min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendField(std::string& out, const char* name, const std::optional<std::string>& value) {
  out += ",\"";
  out += name;
  out += "\":";
  if (value)
    AppendJsonString(out, *value);
  else
    out += "null";
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscape(out, c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (unsigned code; size_t length = Utf8SequenceLength(text.substr(i), code)) {
      if (IsShownAsEscape(code))
        AppendEscape(out, code);
      else
        out.append(text.substr(i, length));
      i += length;
    } else {
      AppendEscape(out, c);  // a stray byte, read as Latin-1
      ++i;
    }
  }
  out += '"';
}

std::string IndexLine(const IndexEntry& entry) {
  std::string out = "{\"file\":";
  AppendJsonString(out, entry.file);
  AppendField(out, "tag", entry.tag);
  AppendField(out, "session", entry.session);
  AppendField(out, "start", IsoUtc(entry.start));
  AppendField(out, "end",
              entry.end ? std::optional<std::string>(IsoUtc(*entry.end)) : std::nullopt);
  AppendField(out, "remote", entry.remote);
  AppendField(out, "term", entry.term);
  if (entry.board_user) AppendField(out, "board_user", entry.board_user);
  if (entry.board_node) AppendField(out, "board_node", entry.board_node);
  out += ",\"exit_status\":";
  out += entry.exit_status ? std::to_string(*entry.exit_status) : "null";
  if (entry.recovered) out += ",\"recovered\":true";
  out += "}\n";
  return out;
}
