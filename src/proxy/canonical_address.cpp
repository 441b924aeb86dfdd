#include "proxy/canonical_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

std::string CanonicalAddress(const std::string& text) {
  unsigned char raw[16];
  char out[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, text.c_str(), raw) == 1) return inet_ntop(AF_INET, raw, out, sizeof out);
  if (inet_pton(AF_INET6, text.c_str(), raw) != 1) return "";
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(raw, kMapped, sizeof kMapped) == 0)
    return inet_ntop(AF_INET, raw + 12, out, sizeof out);
  return inet_ntop(AF_INET6, raw, out, sizeof out);
}
