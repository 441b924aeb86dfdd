// Writes the program's output for a telnet client: a byte 255 doubled (IAC IAC), and, where
// the client did not take binary, a CR not followed by LF sent as CR NUL (RFC 854).
#pragma once

#include <string>
#include <string_view>

void AppendTelnetData(std::string& out, std::string_view data, bool binary);
