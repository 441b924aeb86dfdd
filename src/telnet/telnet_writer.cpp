/*
 * Escapes byte by byte within one call, so a CR ending `data` gets its NUL without waiting for
 * what follows.
 */
#include "telnet/telnet_writer.h"

#include "telnet/telnet_protocol.h"

void AppendTelnetData(std::string& out, std::string_view data, bool binary) {
  for (size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    out += c;
    if (static_cast<uint8_t>(c) == telnet::kIac) {
      out += c;
    } else if (c == '\r' && !binary && (i + 1 == data.size() || data[i + 1] != '\n')) {
      out += '\0';
    }
  }
}
