#include "proxy/address_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "proxy/canonical_address.h"

namespace {

// Clears every bit of `raw` past the first `bits`.
void KeepPrefix(unsigned char* raw, size_t bytes, int bits) {
  for (size_t i = 0; i < bytes; ++i) {
    int kept = bits - int(i) * 8;
    if (kept >= 8) continue;
    raw[i] = kept <= 0 ? 0 : static_cast<unsigned char>(raw[i] & (0xFF << (8 - kept)));
  }
}

bool ParseBits(const std::string& text, int most, int& bits) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  bits = std::stoi(text);
  return bits <= most;
}

}  // namespace

std::string AddressNetwork(const std::string& address, NetworkBits bits) {
  std::string canonical = CanonicalAddress(address);
  if (canonical.empty()) return "";
  unsigned char raw[16];
  char out[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, canonical.c_str(), raw) == 1) {
    KeepPrefix(raw, 4, bits.ipv4);
    return std::string(inet_ntop(AF_INET, raw, out, sizeof out)) + "/" + std::to_string(bits.ipv4);
  }
  inet_pton(AF_INET6, canonical.c_str(), raw);
  KeepPrefix(raw, 16, bits.ipv6);
  return std::string(inet_ntop(AF_INET6, raw, out, sizeof out)) + "/" + std::to_string(bits.ipv6);
}

bool ParseNetworkBits(const std::string& text, NetworkBits& bits) {
  size_t comma = text.find(',');
  NetworkBits parsed = bits;
  if (!ParseBits(text.substr(0, comma), 32, parsed.ipv4)) return false;
  if (comma != std::string::npos && !ParseBits(text.substr(comma + 1), 128, parsed.ipv6))
    return false;
  bits = parsed;
  return true;
}
