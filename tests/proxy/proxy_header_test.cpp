/*
 * Feeds byte strings to the parser of PROXY protocol headers, text version 1 and binary version 2,
 * and checks its verdict. A table pairs each input with the state expected and, for a complete
 * header, its length and the source address it names. V2 builds the binary inputs from the
 * signature and the body constants, so a row can spoil one part and leave the rest valid. A second
 * test cuts good headers at every byte, as a stream may deliver them.
 */
#include "proxy/proxy_header.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::string_literals::operator""s;

// The s suffix keeps the embedded NUL; a plain literal would end there, after 4 of the 12 bytes.
const std::string kV2Signature = "\r\n\r\n\0\r\nQUIT\n"s;

// A v2 header: version/command, family/protocol, then `body` with its length before it.
std::string V2(unsigned char command, unsigned char family, const std::string& body) {
  std::string header = kV2Signature;
  // The high four bits are the version and the low four the command: 0x21 is version 2 with PROXY,
  // 0x20 is LOCAL, 0x31 claims version 3.
  header += static_cast<char>(command);
  header += static_cast<char>(family);
  // The length goes high byte first and counts only the body: 12 bytes are written as 00 0c, and
  // the whole header is then 16 + 12 = 28.
  header += static_cast<char>(body.size() >> 8);
  header += static_cast<char>(body.size() & 0xff);
  return header + body;
}

const std::string kV4Body = "\xc0\x00\x02\x07\x0a\x00\x00\x01\xc7\x38\x00\x16"s;  // 192.0.2.7
const std::string kV6Body = "\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x09"s +       // 2001:db8::9
                            std::string(16, '\0') + "\xc7\x38\x00\x16"s;
const std::string kMappedBody = "\0\0\0\0\0\0\0\0\0\0\xff\xff\xc6\x33\x64\x05"s +  // 198.51.100.5
                                std::string(16, '\0') + "\xc7\x38\x00\x16"s;

struct Case {
  const char* what;
  std::string bytes;
  // Incomplete means that more bytes could still make a header; invalid means that none could. A
  // declared length of 65535 is therefore refused at once, not waited for.
  HeaderState state;
  // Counts the header alone, extensions included, so the caller knows where the visitor's own
  // bytes begin: the "SSH" after a 28-byte header is not in it.
  size_t length;       // when complete
  const char* source;  // nullptr: nobody named
};

TEST(ProxyHeader, ReadsBothVersionsAndRefusesWhatIsNotAHeader) {
  const std::string v1 = "PROXY TCP4 192.0.2.7 10.0.0.1 51000 22\r\n";
  // Extensions are a type byte, a two-byte length and the value. The matching checksum adds 3 + 4
  // bytes, making 28 + 7 = 35; its spoiled twin differs only in the last byte. The extension that
  // says 9 bytes but holds 1 must fail although its addresses are good.
  const Case cases[] = {
      {"v1 TCP4, the visitor's bytes after it", v1 + "SSH-2.0-x\r\n", HeaderState::kComplete,
       v1.size(), "192.0.2.7"},
      {"v1 TCP6", "PROXY TCP6 2001:db8::9 2001:db8::1 51000 22\r\n", HeaderState::kComplete, 45,
       "2001:db8::9"},
      {"v1 UNKNOWN names nobody", "PROXY UNKNOWN\r\n", HeaderState::kComplete, 15, nullptr},
      {"v1 cut short", v1.substr(0, 20), HeaderState::kIncomplete, 0, nullptr},
      {"a prefix of PROXY", "PRO", HeaderState::kIncomplete, 0, nullptr},
      {"v1 without its line end for 107 bytes", "PROXY TCP4 " + std::string(100, '1'),
       HeaderState::kInvalid, 0, nullptr},
      {"v1 with a bad address", "PROXY TCP4 192.0.2.700 10.0.0.1 51000 22\r\n",
       HeaderState::kInvalid, 0, nullptr},
      {"v1 TCP4 with an IPv6 address", "PROXY TCP4 ::1 ::1 51000 22\r\n", HeaderState::kInvalid, 0,
       nullptr},
      {"v1 with a bad port", "PROXY TCP4 192.0.2.7 10.0.0.1 70000 22\r\n", HeaderState::kInvalid, 0,
       nullptr},
      {"v1 with two spaces", "PROXY TCP4  192.0.2.7 10.0.0.1 51000 22\r\n", HeaderState::kInvalid,
       0, nullptr},
      {"v1 with a field too many", "PROXY TCP4 192.0.2.7 10.0.0.1 51000 22 1\r\n",
       HeaderState::kInvalid, 0, nullptr},
      {"an SSH client speaking first", "SSH-2.0-OpenSSH_9.2\r\n", HeaderState::kInvalid, 0,
       nullptr},
      {"an HTTP request", "GET / HTTP/1.1\r\n", HeaderState::kInvalid, 0, nullptr},
      {"v2 PROXY TCP4", V2(0x21, 0x11, kV4Body) + "SSH", HeaderState::kComplete, 28, "192.0.2.7"},
      {"v2 PROXY TCP6", V2(0x21, 0x21, kV6Body), HeaderState::kComplete, 52, "2001:db8::9"},
      {"v2 IPv4 mapped into IPv6", V2(0x21, 0x21, kMappedBody), HeaderState::kComplete, 52,
       "198.51.100.5"},
      {"v2 with extensions after the addresses", V2(0x21, 0x11, kV4Body + "\x04\x00\x01x"s),
       HeaderState::kComplete, 32, "192.0.2.7"},
      {"v2 LOCAL (a health check)", V2(0x20, 0x00, ""), HeaderState::kComplete, 16, nullptr},
      {"v2 cut in its signature", kV2Signature.substr(0, 7), HeaderState::kIncomplete, 0, nullptr},
      {"v2 cut in its addresses", V2(0x21, 0x11, kV4Body).substr(0, 20), HeaderState::kIncomplete,
       0, nullptr},
      {"v2 of version 3", V2(0x31, 0x11, kV4Body), HeaderState::kInvalid, 0, nullptr},
      {"v2 with an unknown command", V2(0x22, 0x11, kV4Body), HeaderState::kInvalid, 0, nullptr},
      {"v2 over UDP", V2(0x21, 0x12, kV4Body), HeaderState::kInvalid, 0, nullptr},
      {"v2 from a local socket", V2(0x21, 0x31, std::string(216, 'a')), HeaderState::kInvalid, 0,
       nullptr},
      {"v2 TCP4 with addresses cut short", V2(0x21, 0x11, kV4Body.substr(0, 8)),
       HeaderState::kInvalid, 0, nullptr},
      {"v2 longer than the most taken", V2(0x21, 0x11, kV4Body + std::string(600, 'x')),
       HeaderState::kInvalid, 0, nullptr},
      {"v2 saying 65535 bytes follow, with few there", kV2Signature + "\x21\x11\xff\xff"s + kV4Body,
       HeaderState::kInvalid, 0, nullptr},
      {"v1 with a NUL ending its address early", "PROXY TCP4 192.0.2.1\0 10.0.0.1 51000 22\r\n"s,
       HeaderState::kInvalid, 0, nullptr},
      {"v1 with a control byte", "PROXY TCP4 192.0.2.1 10.0.0.1 51000 22\t\r\n",
       HeaderState::kInvalid, 0, nullptr},
      // The CRC-32C of this header with its CRC field zeroed, worked out apart from the code.
      {"v2 with a CRC-32C that matches", V2(0x21, 0x11, kV4Body + "\x03\x00\x04\xdf\xd4\x3d\xde"s),
       HeaderState::kComplete, 35, "192.0.2.7"},
      {"v2 with a CRC-32C that does not", V2(0x21, 0x11, kV4Body + "\x03\x00\x04\xdf\xd4\x3d\xdf"s),
       HeaderState::kInvalid, 0, nullptr},
      {"v2 with a CRC-32C of 3 bytes", V2(0x21, 0x11, kV4Body + "\x03\x00\x03\xdf\xd4\x3d"s),
       HeaderState::kInvalid, 0, nullptr},
      {"v2 with an extension running past the header", V2(0x21, 0x11, kV4Body + "\x04\x00\x09x"s),
       HeaderState::kInvalid, 0, nullptr},
  };
  for (const Case& c : cases) {
    ProxyHeader header = ParseProxyHeader(c.bytes);
    EXPECT_EQ(header.state, c.state) << c.what;
    // Length and source are checked for a complete header only; the table's 0 and nullptr in the
    // other rows are fillers.
    if (c.state != HeaderState::kComplete) continue;
    EXPECT_EQ(header.length, c.length) << c.what;
    // A null source cannot be compared as text, so those rows check that the optional is empty
    // instead.
    if (c.source)
      EXPECT_EQ(header.source.value_or("(none)"), c.source) << c.what;
    else
      EXPECT_FALSE(header.source) << c.what;
  }
}

TEST(ProxyHeader, EveryPrefixOfAGoodHeaderAsksForMore) {
  for (const std::string& whole :
       {"PROXY TCP4 192.0.2.7 10.0.0.1 51000 22\r\n"s, V2(0x21, 0x21, kV6Body)}) {
    // Starts at the empty string and stops one byte short; for the text header the last prefix
    // ends in CR without its LF.
    for (size_t n = 0; n < whole.size(); ++n)
      EXPECT_EQ(ParseProxyHeader(whole.substr(0, n)).state, HeaderState::kIncomplete) << n;
    // The last byte alone must tip the verdict, which shows that the parser does not ask for more
    // than the header holds.
    EXPECT_EQ(ParseProxyHeader(whole).state, HeaderState::kComplete);
  }
}

}  // namespace
