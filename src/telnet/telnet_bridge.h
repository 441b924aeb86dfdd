// One visitor's connection carried to a program on a pseudo-terminal of its own: the telnet
// door's session, and a board's visitor handed to `qel --bbs`. Keys come off the telnet stream
// (telnet_reader.h) into the terminal, the program's output goes back with its 255s doubled, a
// new window size from the client resizes the terminal (the program gets SIGWINCH). The program
// leads a session of its own on that terminal, as under sshd.
//
// The connection's end hangs the program up (its terminal goes away, SIGHUP), and so do a client
// that breaks the reader's limits and SIGTERM or SIGHUP to the bridge; the program is then given
// time to finish what it does (a runner delivers the application) before it is killed. The
// program's end closes the connection once its last output is sent (or a few seconds passed).
#pragma once

#include <string>
#include <vector>

struct TelnetReader;

struct BridgeSetup {
  int socket = -1;  // the connection; the bridge makes it non-blocking and leaves it open
  // The door's opening and the wait for the client's terminal type and window size before the
  // program starts (a board has negotiated already, so `qel --bbs` goes without).
  bool negotiate = true;
  std::string program;
  std::vector<std::string> args;         // args[0] is the program's name
  std::vector<std::string> environment;  // NAME=value each
  // Called once the client has settled (or the wait ended) to add what it told (TERM, say).
  void (*add_environment)(const TelnetReader& reader, std::vector<std::string>& environment,
                          const void* context) = nullptr;
  const void* context = nullptr;
};

struct BridgeOutcome {
  int wait_status = 0;  // the program's
  std::string closed;   // why the connection was closed while the program ran, '' for none
};

// Runs the program for the connection until it ends. Throws std::runtime_error when the program
// cannot be started; installs its own signal handlers (SIGCHLD, SIGHUP, SIGTERM, SIGINT) and
// ignores SIGPIPE.
BridgeOutcome RunTelnetBridge(const BridgeSetup& setup);
