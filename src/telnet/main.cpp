// qel-telnet, the telnet door: visitors reach the session runner with a telnet client, a BBS
// client among them.
#include <cstdio>
#include <exception>
#include <string>

#include "telnet/telnet_listener.h"
#include "telnet/telnet_options.h"
#include "telnet/telnet_session.h"

int main(int argc, char** argv) {
  TelnetOptions options;
  std::string error;
  if (!ParseTelnetOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "qel-telnet: %s\n", error.c_str());
    return 2;
  }
  try {
    switch (options.mode) {
      case TelnetMode::kHelp:
        std::fputs(kTelnetUsage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
      case TelnetMode::kVersion:
        std::fputs(kTelnetVersion, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
      case TelnetMode::kInetd:
        return ServeTelnetConnection(0, options);
      case TelnetMode::kListen:
        return RunTelnetListener(options, "/proc/self/exe");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel-telnet: %s\n", e.what());
  }
  return 1;
}
