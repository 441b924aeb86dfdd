#include "runner/visitor_address.h"

#include <stdlib.h>

#include <sstream>

#include "proxy/proxy_records.h"
#include "runner/session_names.h"

namespace {

// The receiver connects to the door's sshd from 127.0.0.1, and a connection's ports are unique
// for its pair of addresses; a session from another loopback address (127.0.0.2, an IPv6 one)
// could carry any port a local user picked, so its port names no record.
constexpr const char* kReceiverAddress = "127.0.0.1";

}  // namespace

std::optional<std::string> VisitorAddress(const std::string& proxy_records, std::string& problem) {
  problem.clear();
  std::optional<std::string> remote = RemoteAddress();
  const char* ssh = getenv("SSH_CONNECTION");
  if (proxy_records.empty() || !ssh || !*ssh || !remote || *remote != kReceiverAddress)
    return remote;
  std::istringstream words(ssh);  // "client-address client-port server-address port"
  std::string address, port_text;
  words >> address >> port_text;
  if (port_text.empty() || port_text.size() > 5 ||
      port_text.find_first_not_of("0123456789") != std::string::npos)
    return remote;
  std::optional<std::string> recorded =
      ReadProxyRecord(proxy_records, std::atoi(port_text.c_str()), problem);
  return recorded ? recorded : remote;
}
