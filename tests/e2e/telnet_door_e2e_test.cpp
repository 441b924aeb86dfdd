// The telnet door end to end: build/qel-telnet runs the session runner for each scripted client
// on loopback. A whole application byte for byte in the spool from a negotiating client and from
// one that negotiates nothing, a resize told by NAWS, and a table of attacks on the telnet side.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "e2e/door_application.h"
#include "e2e/telnet_harness.h"

namespace {

using door::ClientKind;
using door::ShortApplication;
using door::TelnetClient;
using door::TelnetDoor;

constexpr double kTitleSeconds = 20;
constexpr double kApplicationSeconds = 90;

bool SessionsGone(const TelnetDoor& door, double seconds) {
  auto start = door::Clock::now();
  while (door::SecondsSince(start) < seconds) {
    if (door.Sessions().empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return door.Sessions().empty();
}

TEST(TelnetDoor, AWholeApplicationArrivesByteForByteWhateverTheClientNegotiates) {
  struct Case {
    const char* what;
    ClientKind kind;
    ShortApplication application;
    bool cp437;    // the glyphs go as code page 437 bytes, never as UTF-8
    bool palette;  // the fades go as palette entries
  };
  ClientKind plain;
  plain.negotiates = false;
  plain.device_answer.clear();
  ClientKind xterm;
  xterm.terminal = "XTERM-256COLOR";
  ClientKind syncterm;  // a CTerm client: its own device-attributes answer, palette entries
  syncterm.terminal = "SyncTERM";
  syncterm.device_answer = "\x1b[=67;84;101;114;109;1;332c";
  const Case cases[] = {
      {"a BBS client", ClientKind{}, {"Tel1", true, "4"}, true, false},
      {"a client that negotiates nothing", plain, {"Tel2", false, "9"}, false, false},
      {"an xterm", xterm, {"Tel3", true, "2"}, false, false},
      {"SyncTERM", syncterm, {"Tel4", false, "1"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetDoor door;
    TelnetClient client(door.port(), c.kind);
    ASSERT_TRUE(client.WaitFor("press", kTitleSeconds)) << door.Log();
    client.Send(door::KeysFor(c.application) + "\x1b");
    EXPECT_TRUE(client.WaitClosed(kApplicationSeconds)) << door::VisibleText(client.output());
    EXPECT_TRUE(door::VisibleText(client.output()).find("Coded by") != std::string::npos);
    // The title's blocks: code page 437's full block, or its UTF-8 form (U+2588).
    bool utf8 = client.output().find("\xe2\x96\x88") != std::string::npos;
    EXPECT_EQ(utf8, !c.cp437);
    EXPECT_EQ(client.output().find('\xdb') != std::string::npos, c.cp437);
    EXPECT_EQ(client.output().find("\x1b]4;") != std::string::npos, c.palette);
    std::set<std::string> files = door.Applications();
    ASSERT_EQ(files.size(), 1u) << door.Log();
    EXPECT_TRUE(door::ReadWholeFile(door.spool() + "/" + *files.begin()) ==
                door::ExpectedFile(c.application));
    std::string index = door::ReadWholeFile(door.spool() + "/index.jsonl");
    EXPECT_NE(index.find("\"remote\":\"127.0.0.1\""), std::string::npos) << index;
    std::string term = c.kind.negotiates ? c.kind.terminal : "xterm";
    std::transform(term.begin(), term.end(), term.begin(), ::tolower);
    EXPECT_NE(index.find("\"term\":\"" + term + "\""), std::string::npos) << index;
    EXPECT_TRUE(SessionsGone(door, 20));
  }
}

TEST(TelnetDoor, AResizeToldByNawsReachesTheProgram) {
  TelnetDoor door;
  TelnetClient client(door.port(), ClientKind{});
  ASSERT_TRUE(client.WaitFor("press", kTitleSeconds)) << door.Log();
  client.Resize(60, 20);
  ASSERT_TRUE(client.WaitFor("qel needs a terminal of 80x25", 10)) << client.output();
  size_t notice = client.output().size();
  client.Resize(80, 25);
  EXPECT_TRUE(client.ReadUntil(10, [&] {
    return door::VisibleText(client.output().substr(notice)).find("press") != std::string::npos;
  }));
  client.Close();
  EXPECT_TRUE(SessionsGone(door, 20));
}

// The runner's shares hold over telnet: each connection's address is the visitor's.
TEST(TelnetDoor, OneAddressGetsItsShareOfSessions) {
  TelnetDoor door({}, {"--max-per-address", "1"});
  TelnetClient first(door.port(), ClientKind{});
  ASSERT_TRUE(first.WaitFor("press", kTitleSeconds)) << door.Log();
  TelnetClient second(door.port(), ClientKind{});
  EXPECT_TRUE(second.WaitClosed(kTitleSeconds)) << door.Log();
  EXPECT_NE(second.output().find("1 sessions from your address are open already"),
            std::string::npos)
      << second.output();
  first.Close();
  EXPECT_TRUE(SessionsGone(door, 20));
}

// What an attacker sends on the telnet side costs the door a bounded amount and ends in a clean
// close (or, for data, in an ordinary session); the door serves the next visitor all the same.
TEST(TelnetDoor, TelnetAttacksAreBoundedAndClosedCleanly) {
  struct Case {
    const char* what;
    std::string bytes;
    bool closes;  // the door closes the connection itself
  };
  auto times = [](const std::string& unit, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  const Case cases[] = {
      {"a flood of options", times("\xff\xfb\x05\xff\xfd\x07", 20000), true},
      {"a subnegotiation without end", "\xff\xfa\x18" + std::string(100000, 'A'), true},
      {"64 KiB of IAC commands", times("\xff\xf1", 32768), true},
      {"64 KiB of IAC", std::string(65536, '\xff'), false},
  };
  TelnetDoor door;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClientKind kind;
    kind.negotiates = false;  // the attacker answers nothing
    TelnetClient attacker(door.port(), kind);
    // The program's first request: the session runs.
    ASSERT_TRUE(attacker.ReadUntil(kTitleSeconds, [&] {
      return attacker.output().find("\x1b[c") != std::string::npos;
    })) << door.Log();
    attacker.SendRaw(c.bytes);
    size_t before = attacker.raw().size();
    if (c.closes) {
      EXPECT_TRUE(attacker.WaitClosed(10)) << door.Log();
      // Answers to the flood are bounded by the door's count of commands.
      EXPECT_LT(attacker.raw().size() - before, 4 * 1024u + 65536u);
    } else {
      attacker.ReadUntil(2, [] { return false; });
      attacker.Close();
    }
    EXPECT_TRUE(SessionsGone(door, 20)) << door.Log();
    TelnetClient next(door.port(), ClientKind{});
    EXPECT_TRUE(next.WaitFor("press", kTitleSeconds)) << door.Log();
  }
  EXPECT_NE(door.Log().find("more than 1024 telnet commands"), std::string::npos) << door.Log();
  EXPECT_NE(door.Log().find("subnegotiation longer than"), std::string::npos) << door.Log();
  EXPECT_EQ(door.Stop(), 0);
}

}  // namespace
