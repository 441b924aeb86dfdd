// The runner's command line.
#pragma once

#include <string>
#include <vector>

#include "proxy/address_network.h"
#include "runner/door_defaults.h"

enum class RunnerMode { kLocal, kDoor, kBbs, kRecover, kHelp, kVersion, kList, kShow, kJoin };

struct RunnerOptions {
  RunnerMode mode = RunnerMode::kLocal;
  std::string spool;    // door and recovery: where applications go
  std::string state;    // empty: DefaultStateDir()
  std::string program;  // empty: qel.exe beside the runner
  std::string notify;   // door and recovery: "PROGRAM [ARG...]" run for each application
  std::string file;     // show: the application file; --bbs: the board's drop file
  std::vector<std::string> sources;  // join: the spools gathered into `spool`
  std::string proxy_records;         // door: where a PROXY receiver records its visitors' addresses
  int max_sessions = door_defaults::kMaxSessions;
  int max_per_address = door_defaults::kMaxPerAddress;    // door sessions of one address at once
  int max_per_network = kDefaultMaxPerNetwork;            // door sessions of one network at once
  NetworkBits network_bits;                               // the prefixes that make a network
  int idle_seconds = door_defaults::kIdleSeconds;         // without a key; 0: no limit
  int max_time_seconds = door_defaults::kMaxTimeSeconds;  // per session; 0: no limit
  int end_wait_seconds = door_defaults::kEndWaitSeconds;  // door: for a key at the end; 0: none
  bool lines = false;         // qel.exe runs in plain lines of text (--lines)
  bool pipes = false;         // door: the visitor's side is a pair of pipes (--pipes)
  bool relay = false;         // door: through the relay on a terminal too (--relay)
  bool notify_later = false;  // recover: notices recorded, none run (--notify-later)
};

// The text of --help.
std::string RunnerUsage();

extern const char kRunnerVersion[];

// Parses the arguments; false with a one-line `error` for a mistake (an unknown option, a
// missing or malformed value, options that do not go together).
bool ParseRunnerOptions(int argc, const char* const* argv, RunnerOptions& options,
                        std::string& error);
