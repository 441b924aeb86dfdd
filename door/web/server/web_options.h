// The web door's settings: the command line `PORT SPOOL_DIR [RUNNER OPTION...]` and a few
// environment variables, checked once at start so that a mistake stops the server with one line
// instead of failing every visitor later.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "runner/door_defaults.h"

struct WebOptions {
  int port = 0;  // 0: any free port
  std::string spool;
  std::string runner;  // full path
  std::vector<std::string> runner_args;
  std::string root;  // door/web: the page's files and xterm.js's node_modules
  std::string font;
  std::string address = "127.0.0.1";  // listened on
  std::set<std::string> hosts;        // QEL_WEB_HOSTS, lower case
  // Only behind a reverse proxy: the visitor's address is the last X-Forwarded-For entry, which
  // that proxy appended, when the peer is loopback or one of `proxies`.
  bool trust_forwarded = false;
  std::vector<std::string> proxies;
  size_t max_connections = door_defaults::kWebMaxConnections;  // sessions
  size_t max_per_address = door_defaults::kMaxPerAddress;      // sessions
  size_t max_sockets = door_defaults::kWebMaxSockets;          // TCP connections
  int header_seconds = door_defaults::kWebHeaderSeconds;
  int ping_seconds = door_defaults::kWebPingSeconds;
  int hang_up_grace_seconds = door_defaults::kWebHangUpGraceSeconds;
};

// Parses the arguments (without the program's name) and the environment. Throws
// std::runtime_error whose message is the one line to show.
WebOptions ParseWebOptions(const std::vector<std::string>& args);

// Host names the page may be reached by: the loopback names and the listened address on `port`,
// and options.hosts. Requests naming any other host are refused, which keeps a foreign page that
// a visitor opens from reaching the door through a rebound DNS name.
std::set<std::string> AllowedHosts(const WebOptions& options, int port);
