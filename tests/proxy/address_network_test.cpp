/*
 * Checks that an address is cut to its network prefix in one canonical spelling, with empty text
 * for what is no address, and that prefix lengths are read from text whole or not at all.
 */
#include "proxy/address_network.h"

#include <gtest/gtest.h>

namespace {

// Bits beyond the prefix become zero: under /57 the fourth group keeps its top 9 bits, so 0x82
// becomes 0x80.
TEST(AddressNetworkTest, PrefixOfEachForm) {
  struct Case {
    const char* address;
    NetworkBits bits;
    const char* network;
  } cases[] = {
      {"192.0.2.77", {}, "192.0.2.0/24"},
      {"::ffff:192.0.2.77", {}, "192.0.2.0/24"},  // mapped: counted with its IPv4 network
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", {}, "2001:db8:1:2::/64"},
      {"2001:DB8:1:2::9", {}, "2001:db8:1:2::/64"},
      {"192.0.2.77", {20, 64}, "192.0.0.0/20"},
      {"192.0.2.77", {32, 64}, "192.0.2.77/32"},
      {"10.1.2.3", {0, 64}, "0.0.0.0/0"},
      {"2001:db8:1:2::9", {24, 48}, "2001:db8:1::/48"},
      {"2001:db8:1:82::9", {24, 57}, "2001:db8:1:80::/57"},
      {"unknown", {}, ""},
      {"192.0.2.1\n", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressNetwork(c.address, c.bits), c.network) << c.address;
}

TEST(AddressNetworkTest, BitsAsWritten) {
  NetworkBits bits;
  EXPECT_TRUE(ParseNetworkBits("16", bits));
  EXPECT_EQ(bits.ipv4, 16);
  EXPECT_EQ(bits.ipv6, 64);
  EXPECT_TRUE(ParseNetworkBits("32,128", bits));
  EXPECT_EQ(bits.ipv4, 32);
  EXPECT_EQ(bits.ipv6, 128);
  for (const char* bad : {"", "33", "24,129", "24,", "-1", "24;64", "0x10"}) {
    // Starts from 8, which no bad text contains, so "24,129" storing its good first half before
    // failing would show.
    NetworkBits kept{8, 40};
    EXPECT_FALSE(ParseNetworkBits(bad, kept)) << bad;
    EXPECT_EQ(kept.ipv4, 8) << bad;
  }
}

}  // namespace
