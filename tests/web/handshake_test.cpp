// The WebSocket handshake's pieces: SHA-1 against FIPS 180 test vectors, Base64 against RFC 4648's,
// and both together against the accept value of RFC 6455's example key.
#include <gtest/gtest.h>

#include <string>

#include "base64.h"
#include "sha1.h"

namespace {

// Writes the high half of each byte first, so 0xda becomes "da" as in the published digests.
std::string Hex(const Sha1Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// The digest's 20 raw bytes, which is what the accept value encodes, not their hex form. The size
// is passed because a digest may hold zero bytes.
std::string Bytes(const Sha1Digest& digest) {
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

TEST(HandshakeTest, Sha1KnownVectors) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // 56 bytes: the length no longer fits the first block's tail.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // The million bytes fill exactly 15625 blocks of 64, so that case's padding needs a block of its
  // own. A failure prints the input's length rather than the input.
  for (const Case& c : cases) EXPECT_EQ(Hex(Sha1(c.input)), c.digest) << c.input.size();
}

TEST(HandshakeTest, Base64KnownVectors) {
  const char* cases[][2] = {{"", ""},
                            {"f", "Zg=="},
                            {"fo", "Zm8="},
                            {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="},
                            {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"},
                            {"\xff\xfe", "//4="}};
  // The inputs cover each remainder of a length divided by 3, and so two, one or no padding signs.
  // The last has bytes over 127, which go wrong if taken as signed.
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c[0]), c[1]) << c[0];
}

TEST(HandshakeTest, AcceptOfTheExampleKey) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  // The key is hashed as the text it arrived as, without decoding it first.
  EXPECT_EQ(Base64Encode(Bytes(Sha1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"))),
            "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(HandshakeTest, KeysOfSixteenBytes) {
  struct Case {
    const char* key;
    bool valid;
  } cases[] = {
      {"dGhlIHNhbXBsZSBub25jZQ==", true},
      {"AAAAAAAAAAAAAAAAAAAAAA==", true},
      {"dGhlIHNhbXBsZSBub25jZR==", false},  // bits past the 16th byte set
      {"dGhlIHNhbXBsZSBub25jZQ=", false},
      {"dGhlIHNhbXBsZSBub25jZQ", false},
      {"dGhlIHNhbXBsZSBub25j*Q==", false},
      {"dGhlIHNhbXBsZSBub25jZQ=A", false},
      {"", false},
  };
  // 16 bytes make 22 digits and two padding signs. The digits hold 132 bits for 128, so the last
  // four must be zero: Q is 010000 and passes, R is 010001 and does not.
  for (const Case& c : cases) EXPECT_EQ(IsBase64Of(c.key, 16), c.valid) << c.key;
}

}  // namespace
