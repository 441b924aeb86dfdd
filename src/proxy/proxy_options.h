// The PROXY receiver's command line.
#pragma once

#include <string>
#include <vector>

struct ProxyOptions {
  std::string listen_address;  // where the balancer connects, e.g. 10.0.0.2 or ::
  int listen_port = 0;
  int door_port = 0;                 // the door's sshd, on 127.0.0.1
  std::vector<std::string> proxies;  // the balancers' addresses, in canonical text form
  std::string records;               // the directory of ProxyRecords
  int max_connections = 4096;        // relayed and waiting for their header, together
  int header_seconds = 5;            // from accepting a connection to its whole header
};

extern const char kProxyUsage[];
extern const char kProxyVersion[];

// False with a one-line `error` for a mistake; `help` set for --help, `version` for --version.
bool ParseProxyOptions(int argc, const char* const* argv, ProxyOptions& options, bool& help,
                       bool& version, std::string& error);
