// The PROXY protocol header a load balancer puts before a TCP connection's own bytes to say whom
// it came from: version 1 (one line of text) and version 2 (binary). Only the visitor's (source)
// address is taken; a LOCAL (v2) or UNKNOWN (v1) header is the balancer's own connection, a
// health check, and names nobody.
//
//   v1: "PROXY TCP4 192.0.2.7 198.51.100.1 51000 22\r\n"  at most 107 bytes
//   v2: 0D 0A 0D 0A 00 0D 0A 51 55 49 54 0A, version/command, family/protocol, length (16 bits,
//       big endian), then the addresses: IPv4 source, destination (4 bytes each) and ports, or
//       IPv6 ones (16 bytes each), and optional extensions up to the length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

enum class HeaderState {
  kIncomplete,  // what came so far may still begin a header: read on
  kInvalid,     // not a header, a malformed one, or longer than kMaxProxyHeader
  kComplete,
};

struct ProxyHeader {
  HeaderState state = HeaderState::kIncomplete;
  size_t length = 0;                  // bytes the header takes, when complete
  std::optional<std::string> source;  // the visitor's address, in its shortest text form
};

// The longest header taken: v1's 107 bytes, or a v2 header with up to 512 bytes after its fixed
// 16 (the addresses and a few extensions). A longer one is refused rather than buffered.
constexpr size_t kMaxProxyHeader = 16 + 512;

// Looks at the first bytes of a connection.
ProxyHeader ParseProxyHeader(std::string_view bytes);
