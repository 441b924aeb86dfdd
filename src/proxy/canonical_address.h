// One address, one text: what the receiver records, the runner counts places by, and the web door
// compares with its trusted proxies. An IPv6 address takes its one canonical form, and an IPv4
// address mapped into IPv6 (::ffff:a.b.c.d) is given as a.b.c.d.
#pragma once

#include <string>

// `text` in its canonical form, or "" when it is no IP address.
std::string CanonicalAddress(const std::string& text);
