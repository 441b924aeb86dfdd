// The telnet door's command line.
#pragma once

#include <string>
#include <vector>

enum class TelnetMode { kListen, kInetd, kHelp, kVersion };

// How the program is told to write its glyphs: from the client's terminal type (BBS terminals
// get code page 437), or always one way.
enum class TelnetCharset { kAuto, kCp437, kUtf8 };

struct TelnetOptions {
  TelnetMode mode = TelnetMode::kListen;
  std::string address = "0.0.0.0";
  int port = -1;              // 0: any free one (the port is printed)
  int max_connections = 256;  // connections at once; more are told so and closed
  TelnetCharset charset = TelnetCharset::kAuto;
  std::vector<std::string> command;  // the session's program and its arguments, after "--"
};

extern const char kTelnetUsage[];
extern const char kTelnetVersion[];

// False with a one-line `error` for a mistake.
bool ParseTelnetOptions(int argc, const char* const* argv, TelnetOptions& options,
                        std::string& error);
