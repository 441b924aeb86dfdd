// The network an address is counted in beside the address itself, so that a visitor holding a
// whole block of addresses (an IPv6 /64 is one host's, an IPv4 /24 often one site's) takes no
// more of a door than a share. Both doors count the same: the web door's sessions and the
// runner's places.
#pragma once

#include <string>

// The shares' defaults, in one place: sessions per network, and the prefix lengths that make one.
constexpr int kDefaultMaxPerNetwork = 16;
constexpr int kDefaultIpv4NetworkBits = 24;
constexpr int kDefaultIpv6NetworkBits = 64;

struct NetworkBits {
  int ipv4 = kDefaultIpv4NetworkBits;  // 0..32
  int ipv6 = kDefaultIpv6NetworkBits;  // 0..128
};

// The network of `address` as a prefix in canonical text, "192.0.2.0/24" or "2001:db8::/64"
// (an IPv4 address mapped into IPv6 counted as IPv4); "" when it is no address.
std::string AddressNetwork(const std::string& address, NetworkBits bits);

// Reads "V4" or "V4,V6" (prefix lengths; V6 stays as it was when left out) into `bits`;
// false when it is not that.
bool ParseNetworkBits(const std::string& text, NetworkBits& bits);
