// The web door's settings: the command line `PORT SPOOL_DIR [RUNNER OPTION...]` and a few
// environment variables, checked once at start so that a mistake stops the server with one line
// instead of failing every visitor later.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "proxy/address_network.h"
#include "runner/door_defaults.h"

// The command line, what --help adds to it, and what --version says.
constexpr char kWebUsage[] = "usage: qel-web PORT SPOOL_DIR [RUNNER OPTION...]";
constexpr char kWebHelp[] =
    "The web door of qel in the foreground on 127.0.0.1:PORT (0: any free port) until Ctrl-C:\n"
    "each visitor's session runs qel --door --spool SPOOL_DIR [RUNNER OPTION...]. door/web/serve\n"
    "starts it with the page's files; QEL_WEB_* variables set the rest (docs/doors.md).\n";
constexpr char kWebVersion[] = "qel-web 1.0, the web door of qel\n";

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
  // that proxy appended, when the peer is one of `proxies` or, with none listed, loopback.
  bool trust_forwarded = false;
  std::vector<std::string> proxies;
  // A Unix socket for a reverse proxy on this host (QEL_WEB_PROXY_SOCKET): what comes through it
  // is the proxy's, whose X-Forwarded-For is believed; who may connect is the socket's file
  // mode and group. Empty: none.
  std::string proxy_socket;
  std::string proxy_socket_group;  // QEL_WEB_PROXY_SOCKET_GROUP: the socket's group; empty: ours
  size_t max_connections = door_defaults::kWebMaxConnections;  // sessions
  size_t max_per_address = door_defaults::kMaxPerAddress;      // sessions
  size_t max_per_network = kDefaultMaxPerNetwork;              // sessions
  NetworkBits network_bits;                            // QEL_WEB_NETWORK_BITS: "V4" or "V4,V6"
  size_t max_sockets = door_defaults::kWebMaxSockets;  // TCP connections
  int header_seconds = door_defaults::kWebHeaderSeconds;
  int ping_seconds = door_defaults::kWebPingSeconds;
  int hang_up_grace_seconds = door_defaults::kWebHangUpGraceSeconds;
  // A page's session waits this long for its lost link to come back, at most max_detached of
  // them at once.
  int resume_seconds = door_defaults::kWebResumeSeconds;
  size_t max_detached = door_defaults::kWebMaxWaiting;
};

// Parses the arguments (without the program's name) and the environment. Throws
// std::runtime_error whose message is the one line to show.
WebOptions ParseWebOptions(const std::vector<std::string>& args);

// Host names the page may be reached by: the loopback names and the listened address on `port`,
// and options.hosts. Requests naming any other host are refused, which keeps a foreign page that
// a visitor opens from reaching the door through a rebound DNS name.
std::set<std::string> AllowedHosts(const WebOptions& options, int port);
