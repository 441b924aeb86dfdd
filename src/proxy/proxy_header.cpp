#include "proxy/proxy_header.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::string_view kV1Prefix = "PROXY ";
constexpr size_t kV1Max = 107;  // the longest line version 1 allows, CR LF included
constexpr char kV2Signature[12] = {'\r', '\n', '\r', '\n', '\0', '\r',
                                   '\n', 'Q',  'U',  'I',  'T',  '\n'};
constexpr unsigned char kV2Version = 0x20;  // high nibble of byte 12
constexpr unsigned char kV2Local = 0x0, kV2Proxy = 0x1;
constexpr unsigned char kV2Tcp4 = 0x11, kV2Tcp6 = 0x21;  // family and protocol, byte 13

constexpr unsigned char kTlvCrc32c = 0x03;  // a v2 TLV: the CRC-32C of the whole header

ProxyHeader Invalid() {
  return ProxyHeader{HeaderState::kInvalid, 0, std::nullopt};
}

// Whether `bytes` are a beginning of `whole` (or `whole` a beginning of them).
bool Agrees(std::string_view bytes, std::string_view whole) {
  size_t n = std::min(bytes.size(), whole.size());
  return bytes.substr(0, n) == whole.substr(0, n);
}

// An address in its shortest text form; an IPv4 address mapped into IPv6 as the IPv4 one.
std::string AddressText(int family, const void* raw) {
  char text[INET6_ADDRSTRLEN];
  if (family == AF_INET6) {
    const auto* bytes = static_cast<const unsigned char*>(raw);
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(bytes, kMapped, sizeof kMapped) == 0) return AddressText(AF_INET, bytes + 12);
  }
  if (!inet_ntop(family, raw, text, sizeof text)) return "";
  return text;
}

bool ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

std::vector<std::string_view> SplitAtSpaces(std::string_view line) {
  std::vector<std::string_view> words;
  size_t start = 0;
  for (;;) {
    size_t space = line.find(' ', start);
    words.push_back(line.substr(start, space - start));
    if (space == std::string_view::npos) return words;
    start = space + 1;
  }
}

// "PROXY TCP4|TCP6 SOURCE DESTINATION SOURCE-PORT DESTINATION-PORT\r\n", or "PROXY UNKNOWN...".
ProxyHeader ParseV1(std::string_view bytes) {
  size_t end = bytes.substr(0, kV1Max).find("\r\n");
  if (end == std::string_view::npos) return bytes.size() >= kV1Max ? Invalid() : ProxyHeader{};
  std::string_view line = bytes.substr(0, end);
  // Printable ASCII only: a NUL would end the address for inet_pton while the line went on.
  for (char c : line)
    if (c < 0x20 || c > 0x7E) return Invalid();
  ProxyHeader header{HeaderState::kComplete, end + 2, std::nullopt};
  std::vector<std::string_view> words = SplitAtSpaces(line);
  if (words.size() >= 2 && words[1] == "UNKNOWN") return header;  // the rest is to be ignored
  if (words.size() != 6) return Invalid();
  int family = words[1] == "TCP4" ? AF_INET : words[1] == "TCP6" ? AF_INET6 : 0;
  if (family == 0 || !ParsePort(words[4]) || !ParsePort(words[5])) return Invalid();
  unsigned char source[16], destination[16];
  std::string source_text(words[2]), destination_text(words[3]);
  if (inet_pton(family, source_text.c_str(), source) != 1 ||
      inet_pton(family, destination_text.c_str(), destination) != 1)
    return Invalid();
  header.source = AddressText(family, source);
  return header;
}

// CRC-32C (Castagnoli: reflected polynomial 0x82F63B78, initial and final value all ones) of
// `bytes`, with the 4 bytes at `zeroed` read as zeros. "123456789" gives 0xE3069283.
uint32_t Crc32c(std::string_view bytes, size_t zeroed) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char byte = i >= zeroed && i < zeroed + 4 ? 0 : static_cast<unsigned char>(bytes[i]);
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The TLVs after a v2 header's addresses (from `at` to its end) hold together, and a CRC-32C
// among them matches the header.
bool TlvsHold(std::string_view header, size_t at) {
  while (at < header.size()) {
    if (header.size() - at < 3) return false;
    auto type = static_cast<unsigned char>(header[at]);
    size_t length = static_cast<size_t>(static_cast<unsigned char>(header[at + 1])) << 8 |
                    static_cast<unsigned char>(header[at + 2]);
    if (header.size() - at - 3 < length) return false;
    if (type == kTlvCrc32c) {
      if (length != 4) return false;
      uint32_t given = 0;
      for (size_t i = 0; i < 4; ++i)
        given = given << 8 | static_cast<unsigned char>(header[at + 3 + i]);
      if (Crc32c(header, at + 3) != given) return false;
    }
    at += 3 + length;
  }
  return true;
}

ProxyHeader ParseV2(std::string_view bytes) {
  if (bytes.size() < 16) return ProxyHeader{};
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if ((byte(12) & 0xf0) != kV2Version) return Invalid();
  unsigned char command = byte(12) & 0x0f;
  size_t body = (static_cast<size_t>(byte(14)) << 8) | byte(15);
  if (16 + body > kMaxProxyHeader) return Invalid();
  if (bytes.size() < 16 + body) return ProxyHeader{};
  ProxyHeader header{HeaderState::kComplete, 16 + body, std::nullopt};
  if (command == kV2Local) return header;  // the balancer's own: its addresses are ignored
  if (command != kV2Proxy) return Invalid();
  const char* addresses = bytes.data() + 16;
  size_t address_bytes;
  if (byte(13) == kV2Tcp4 && body >= 12) {
    header.source = AddressText(AF_INET, addresses);
    address_bytes = 12;
  } else if (byte(13) == kV2Tcp6 && body >= 36) {
    header.source = AddressText(AF_INET6, addresses);
    address_bytes = 36;
  } else {
    return Invalid();  // UDP, a local socket, or addresses cut short: nobody to name
  }
  if (!TlvsHold(bytes.substr(0, 16 + body), 16 + address_bytes)) return Invalid();
  return header;
}

}  // namespace

ProxyHeader ParseProxyHeader(std::string_view bytes) {
  std::string_view signature(kV2Signature, sizeof kV2Signature);
  if (bytes.empty()) return ProxyHeader{};
  if (Agrees(bytes, signature))
    return bytes.size() < signature.size() ? ProxyHeader{} : ParseV2(bytes);
  if (Agrees(bytes, kV1Prefix))
    return bytes.size() < kV1Prefix.size() ? ProxyHeader{} : ParseV1(bytes);
  return Invalid();
}
