// The runner's command line.
#pragma once

#include <string>
#include <vector>

#include "proxy/address_network.h"

enum class RunnerMode { kLocal, kDoor, kBbs, kRecover, kHelp, kVersion, kList, kShow, kJoin };

// Door sessions at once unless told: the first limit a busy door meets should be the host's, not
// this one. A session on a terminal holds that one pseudo-terminal (two through the relay: on
// pipes, or with --relay) and about 2.4 MiB; 1,024 sessions take about 2.5 GiB. A smaller host sets
// --max-sessions to what it holds.
constexpr int kDefaultMaxSessions = 1024;

struct RunnerOptions {
  RunnerMode mode = RunnerMode::kLocal;
  std::string spool;    // door and recovery: where applications go
  std::string state;    // empty: DefaultStateDir()
  std::string program;  // empty: qel.exe beside the runner
  std::string notify;   // door and recovery: "PROGRAM [ARG...]" run for each application
  std::string file;     // show: the application file; --bbs: the board's drop file
  std::vector<std::string> sources;  // join: the spools gathered into `spool`
  std::string proxy_records;         // door: where a PROXY receiver records its visitors' addresses
  int max_sessions = kDefaultMaxSessions;
  int max_per_address = 4;                      // door sessions of one visitor's address at once
  int max_per_network = kDefaultMaxPerNetwork;  // door sessions of one network at once
  NetworkBits network_bits;                     // the prefixes that make a network
  int idle_seconds = 600;                       // without a key; 0: no limit
  int max_time_seconds = 3600;                  // per session; 0: no limit
  bool lines = false;                           // qel.exe runs in plain lines of text (--lines)
  bool pipes = false;  // door: the visitor's side is a pair of pipes (--pipes)
  bool relay = false;  // door: through the relay on a terminal too (--relay)
};

// The text of --help.
extern const char kRunnerUsage[];

extern const char kRunnerVersion[];

// Parses the arguments; false with a one-line `error` for a mistake (an unknown option, a
// missing or malformed value, options that do not go together).
bool ParseRunnerOptions(int argc, const char* const* argv, RunnerOptions& options,
                        std::string& error);
