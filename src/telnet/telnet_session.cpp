/*
 * Prepares one connection's program and environment, runs it through the bridge and turns the
 * outcome into an exit status. What depends on the client's negotiation is left to a callback,
 * because the terminal type is not known when the setup is filled in.
 */
#include "telnet/telnet_session.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

#include "posix/listening_socket.h"
#include "posix/terminal_start.h"
#include "proxy/canonical_address.h"
#include "telnet/telnet_bridge.h"
#include "telnet/telnet_reader.h"

namespace {

// A client that names no terminal type gets the plain one most clients are.
constexpr const char kUnnamedTerminal[] = "xterm";

// `context` must point to the TelnetOptions. With kAuto no QEL_CHARSET is added, which leaves the
// choice to TERM.
void AddClientsTerminal(const TelnetReader& reader, std::vector<std::string>& environment,
                        const void* context) {
  const auto& options = *static_cast<const TelnetOptions*>(context);
  environment.push_back("TERM=" + (reader.terminal_type.empty() ? std::string(kUnnamedTerminal)
                                                                : reader.terminal_type));
  if (options.charset == TelnetCharset::kCp437) environment.push_back("QEL_CHARSET=cp437");
  if (options.charset == TelnetCharset::kUtf8) environment.push_back("QEL_CHARSET=utf-8");
}

}  // namespace

// A program that exits with 3 gives 3, one killed by signal 9 gives 137, and a status of neither
// kind gives 1.
int StatusOfWaitStatus(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

int ServeTelnetConnection(int socket, const TelnetOptions& options) {
  std::string remote = CanonicalAddress(PeerAddress(socket));
  BridgeSetup setup;
  setup.socket = socket;
  // Needs a non-empty command, which ParseTelnetOptions ensures for the modes that serve.
  setup.program = options.command[0];
  setup.args = options.command;
  setup.environment = PassedOnEnvironment();
  if (!remote.empty()) setup.environment.push_back("QEL_REMOTE=" + remote);
  setup.add_environment = AddClientsTerminal;
  setup.context = &options;
  try {
    BridgeOutcome outcome = RunTelnetBridge(setup);
    if (!outcome.closed.empty())
      std::fprintf(stderr, "qel-telnet: %s: %s\n", remote.c_str(), outcome.closed.c_str());
    return StatusOfWaitStatus(outcome.wait_status);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "qel-telnet: %s: %s\n", remote.c_str(), e.what());
    return 1;
  }
}
