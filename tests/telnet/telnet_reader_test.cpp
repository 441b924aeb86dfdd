#include "telnet/telnet_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "telnet/telnet_writer.h"

namespace {

std::string B(const char* bytes, size_t n) {
  return std::string(bytes, n);
}

struct Fed {
  std::string keys, reply;
};

Fed Feed(TelnetReader& r, const std::string& bytes) {
  Fed fed;
  FeedTelnet(r, bytes, fed.keys, fed.reply);
  return fed;
}

TEST(TelnetReader, KeysComeOutWithoutTelnetsOwnBytes) {
  struct Case {
    const char* what;
    std::string in, keys;
  };
  const Case cases[] = {
      {"plain keys", "abc\x1b[A", "abc\x1b[A"},
      {"IAC IAC is a byte 255",
       B("a\xff\xff"
         "b",
         4),
       B("a\xff"
         "b",
         3)},
      {"CR LF and CR NUL are Enter once", B("\r\n\r\0x", 5), "\r\rx"},
      {"CR CR stays two", "\r\r", "\r\r"},
      {"NOP and AYT mean nothing",
       B("a\xff\xf1"
         "b\xff\xf6",
         6),
       "ab"},
      {"a subnegotiation is taken out",
       B("a\xff\xfa\x18\x00x\xff\xf0"
         "b",
         9),
       "ab"},
      {"a command cuts a subnegotiation short",
       B("\xff\xfa\x18xx\xff\xf1"
         "c",
         8),
       "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetReader r;
    // Byte by byte and at once: the reader keeps its place between reads.
    std::string keys, reply;
    for (char ch : c.in) FeedTelnet(r, std::string(1, ch), keys, reply);
    EXPECT_EQ(keys, c.keys);
    TelnetReader whole;
    EXPECT_EQ(Feed(whole, c.in).keys, c.keys);
    EXPECT_TRUE(r.error.empty());
  }
}

TEST(TelnetReader, TheDoorsRequestsAreSettledByTheClientsAnswers) {
  TelnetReader r;
  std::string opening;
  StartTelnetNegotiation(r, opening);
  EXPECT_EQ(opening, B("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00"
                       "\xff\xfd\x03\xff\xfd\x00\xff\xfd\x1f\xff\xfd\x18",
                       21));
  EXPECT_FALSE(TelnetSettled(r));
  // Accepting TTYPE gets the question; accepting anything else needs no answer.
  Fed fed = Feed(r, B("\xff\xfd\x01\xff\xfd\x00\xff\xfb\x00\xff\xfb\x1f\xff\xfb\x18", 15));
  EXPECT_EQ(fed.reply, B("\xff\xfa\x18\x01\xff\xf0", 6));
  EXPECT_TRUE(TelnetBinaryOut(r));
  // The size (a 255 in it doubled) and the type, lower-cased and stripped of odd bytes.
  Feed(r, B("\xff\xfa\x1f\x00\xff\xff\x00\x1e\xff\xf0", 10));
  EXPECT_EQ(r.columns, 255);
  EXPECT_EQ(r.rows, 30);
  EXPECT_TRUE(r.size_changed);
  Feed(r, B("\xff\xfa\x18\x00"
            "ANSI-BBS\x1b;\xff\xf0",
            16));
  EXPECT_EQ(r.terminal_type, "ansi-bbs");
  EXPECT_TRUE(TelnetSettled(r));
  // A change of mind is answered once; repeating the state is not answered at all.
  EXPECT_EQ(Feed(r, B("\xff\xfe\x00\xff\xfe\x00", 6)).reply, B("\xff\xfc\x00", 3));
  EXPECT_FALSE(TelnetBinaryOut(r));
  EXPECT_EQ(Feed(r, B("\xff\xfb\x1f", 3)).reply, "");
}

TEST(TelnetReader, OptionsTheDoorDoesNotWantAreRefusedAndRefusalsSettle) {
  TelnetReader r;
  std::string opening;
  StartTelnetNegotiation(r, opening);
  Fed fed = Feed(r, B("\xff\xfb\x05\xff\xfd\x22\xff\xfc\x1f\xff\xfc\x18", 12));
  EXPECT_EQ(fed.reply, B("\xff\xfe\x05\xff\xfc\x22", 6));
  EXPECT_TRUE(TelnetSettled(r));
  EXPECT_EQ(r.columns, 0);
  EXPECT_TRUE(r.terminal_type.empty());
  // NAWS from a client that refused it is not believed.
  Feed(r, B("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0", 9));
  EXPECT_EQ(r.columns, 0);
}

TEST(TelnetReader, AnOutsidersFloodStopsAtTheLimits) {
  struct Case {
    const char* what;
    std::string in;
    const char* error;
  };
  std::string options, nops;
  for (int i = 0; i < 5000; ++i) options += B("\xff\xfb\x05", 3);
  for (int i = 0; i < 32768; ++i) nops += B("\xff\xf1", 2);
  const Case cases[] = {
      {"a flood of options", options, "more than 1024 telnet commands"},
      {"64 KiB of IAC commands", nops, "more than 1024 telnet commands"},
      {"a subnegotiation without end", B("\xff\xfa\x18", 3) + std::string(100000, 'x'),
       "a telnet subnegotiation longer than 64 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetReader r;
    Fed fed = Feed(r, c.in);
    EXPECT_EQ(r.error, c.error);
    EXPECT_LE(fed.reply.size(), 3 * kMaxTelnetCommands);
    EXPECT_LE(r.sub.size(), kMaxSubnegotiation);
    EXPECT_EQ(Feed(r, "more").keys, "");  // nothing read after the error
  }
  // 64 KiB of IAC are 32 KiB of bytes 255, data like any other.
  TelnetReader r;
  Fed fed = Feed(r, std::string(65536, '\xff'));
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(fed.keys, std::string(32768, '\xff'));
  EXPECT_EQ(fed.reply, "");
}

TEST(TelnetWriter, ByteTwoFiftyFiveIsDoubledAndALoneCrGetsANulOutsideBinary) {
  struct Case {
    std::string in;
    bool binary;
    std::string out;
  };
  const Case cases[] = {
      {B("a\xff"
         "b",
         3),
       true,
       B("a\xff\xff"
         "b",
         4)},
      {"\r\nx\ry\r", false, B("\r\nx\r\0y\r\0", 8)},
      {"\r\nx\ry\r", true, "\r\nx\ry\r"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendTelnetData(out, c.in, c.binary);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
