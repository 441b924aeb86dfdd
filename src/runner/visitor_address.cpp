#include "runner/visitor_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>

#include <cstring>
#include <sstream>

#include "proxy/proxy_records.h"
#include "runner/session_names.h"

namespace {

bool IsLoopback(const std::string& address) {
  unsigned char raw[16];
  if (inet_pton(AF_INET, address.c_str(), raw) == 1) return raw[0] == 127;
  if (inet_pton(AF_INET6, address.c_str(), raw) != 1) return false;
  static constexpr unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(raw, kLoopback6, 16) == 0 ||
         (std::memcmp(raw, kMapped, 12) == 0 && raw[12] == 127);
}

}  // namespace

std::optional<std::string> VisitorAddress(const std::string& proxy_records, std::string& problem) {
  problem.clear();
  std::optional<std::string> remote = RemoteAddress();
  const char* ssh = getenv("SSH_CONNECTION");
  if (proxy_records.empty() || !ssh || !*ssh || !remote || !IsLoopback(*remote)) return remote;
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
