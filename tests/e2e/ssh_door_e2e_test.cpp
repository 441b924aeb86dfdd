// The SSH door end to end: a private sshd on loopback runs the session runner for each visitor,
// who comes through a real `ssh -tt` client. The title and the credits, an application arriving
// byte for byte in the spool, clients and runners killed at bad moments, a full spool, the
// maximum of sessions, and a visitor without a terminal.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/door_application.h"
#include "e2e/ssh_door_harness.h"

namespace {

using door::ExpectedFile;
using door::KeysFor;
using door::PrivateSshd;
using door::ShortApplication;
using door::Visitor;

constexpr double kTitleSeconds = 30;        // connection, key exchange, start and first frame
constexpr double kApplicationSeconds = 90;  // the short application: fades, typing, the file

// Waits until a session directory holds an application: the program has written its file.
bool ApplicationWritten(const PrivateSshd& sshd, double seconds) {
  auto start = door::Clock::now();
  while (door::SecondsSince(start) < seconds) {
    for (const std::string& session : sshd.Sessions())
      for (const std::string& name : door::Names(sshd.state() + "/sessions/" + session))
        if (name.rfind("qel-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".app")
          return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The one application in the spool, byte for byte, and its index line.
void ExpectDelivered(const PrivateSshd& sshd, const ShortApplication& a, bool recovered) {
  std::set<std::string> files = sshd.Applications();
  ASSERT_EQ(files.size(), 1u) << sshd.Log();
  const std::string& name = *files.begin();
  EXPECT_EQ(name.size(), 16 + 1 + 12 + 1 + 12u) << name;  // stamp-session-qel-TAG.app
  EXPECT_EQ(name.substr(name.size() - 12), "qel-" + a.handle + ".app");
  EXPECT_TRUE(door::ReadWholeFile(sshd.spool() + "/" + name) == ExpectedFile(a))
      << name << " differs";
  std::string index = door::ReadWholeFile(sshd.spool() + "/index.jsonl");
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 1) << index;
  EXPECT_EQ(index.rfind("{\"file\":\"" + name + "\",\"tag\":\"" + a.handle + "\",\"session\":\"" +
                            name.substr(17, 12) + "\"",
                        0),
            0u)
      << index;
  EXPECT_NE(index.find("\"remote\":\"127.0.0.1\""), std::string::npos) << index;
  EXPECT_EQ(index.find("\"recovered\":true") != std::string::npos, recovered) << index;
}

void ExpectNothingLeft(const PrivateSshd& sshd) {
  EXPECT_TRUE(sshd.AllSessionsGone(20)) << sshd.SessionProcesses().size() << " processes left";
  EXPECT_TRUE(sshd.Sessions().empty());
}

TEST(SshDoor, TheTitleShowsAndEscEndsWithTheCreditsInTheVisitorsColours) {
  PrivateSshd sshd;
  Visitor visitor(sshd, "xterm-256color", true, "truecolor");
  ASSERT_TRUE(visitor.WaitFor("press", kTitleSeconds)) << visitor.Screen() << sshd.Log();
  visitor.Send("\r");
  ASSERT_TRUE(visitor.WaitFor("Members", 20)) << visitor.Screen();
  visitor.Send("\x1b");
  EXPECT_EQ(visitor.Finish(30), 0) << visitor.Screen();
  EXPECT_TRUE(visitor.Shows("Coded by")) << visitor.Screen();
  // COLORTERM came through sshd: the fades are sent as 24-bit colours.
  EXPECT_NE(visitor.output().find(";2;"), std::string::npos);
  EXPECT_TRUE(sshd.Applications().empty());
  ExpectNothingLeft(sshd);
}

TEST(SshDoor, AnApplicationArrivesInTheSpoolByteForByte) {
  PrivateSshd sshd;
  Visitor visitor(sshd, "xterm");
  ShortApplication a{"Ssh1", true, "4"};
  ASSERT_TRUE(visitor.WaitFor("press", kTitleSeconds)) << sshd.Log();
  visitor.Send(KeysFor(a) + "\x1b");
  EXPECT_EQ(visitor.Finish(kApplicationSeconds), 0) << visitor.Screen();
  EXPECT_TRUE(visitor.Shows("Coded by"));
  ExpectDelivered(sshd, a, false);
  std::string index = door::ReadWholeFile(sshd.spool() + "/index.jsonl");
  EXPECT_NE(index.find("\"term\":\"xterm\",\"exit_status\":0}"), std::string::npos) << index;
  ExpectNothingLeft(sshd);
}

// A client that vanishes hangs its session up: what was written is delivered, the rest goes.
TEST(SshDoor, AClientKilledMidFadeMidFormOrAfterTheApplication) {
  struct Case {
    const char* when;
    std::string keys;
    bool written;  // wait for the application file before the kill
  };
  ShortApplication a{"Kil2", false, "7"};
  const Case cases[] = {
      {"mid-fade", "\r", false},
      {"mid-form", "\rPP\rKi", false},
      {"after the application", KeysFor(a), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    PrivateSshd sshd;
    Visitor visitor(sshd, "xterm");
    ASSERT_TRUE(visitor.WaitFor("press", kTitleSeconds)) << sshd.Log();
    visitor.Send(c.keys);
    if (c.written)
      ASSERT_TRUE(ApplicationWritten(sshd, kApplicationSeconds)) << visitor.Screen();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(c.keys.size() > 1 ? 9000 : 600));
    visitor.Kill(SIGKILL);
    visitor.Reap(10);
    ExpectNothingLeft(sshd);
    if (c.written)
      ExpectDelivered(sshd, a, false);
    else
      EXPECT_TRUE(door::Names(sshd.spool()).empty());
  }
}

// A door of one place, so that the next start is the one in the killed runner's place.
TEST(SshDoor, ARunnerKilledAfterTheApplicationIsDeliveredByTheNextStart) {
  PrivateSshd sshd({"--max-sessions", "1"});
  ShortApplication a{"Run3", true, "1"};
  {
    Visitor visitor(sshd, "xterm");
    ASSERT_TRUE(visitor.WaitFor("press", kTitleSeconds)) << sshd.Log();
    visitor.Send(KeysFor(a));
    ASSERT_TRUE(ApplicationWritten(sshd, kApplicationSeconds)) << visitor.Screen();
    int killed = 0;
    for (int pid : sshd.SessionProcesses()) {
      std::string cmdline = door::ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmdline.find("--door") != std::string::npos && kill(pid, SIGKILL) == 0) ++killed;
    }
    EXPECT_EQ(killed, 1);
    visitor.Finish(20);
  }
  ASSERT_TRUE(sshd.AllSessionsGone(20));
  EXPECT_EQ(sshd.Sessions().size(), 1u);  // left behind, its application in it
  EXPECT_TRUE(sshd.Applications().empty());

  Visitor next(sshd, "xterm");
  ASSERT_TRUE(next.WaitFor("press", kTitleSeconds)) << sshd.Log();
  ExpectDelivered(sshd, a, true);
  next.Kill(SIGKILL);
  next.Reap(10);
  ExpectNothingLeft(sshd);
}

// The spool on a small file system of its own, filled up; root may mount one, others skip.
class FullSpool {
 public:
  explicit FullSpool(const std::string& spool) : spool_(spool) {
    mounted_ = mount("tmpfs", spool.c_str(), "tmpfs", 0, "size=64k,mode=0750") == 0;
    if (!mounted_) return;
    std::ofstream filler(spool + "/filler", std::ios::binary);
    std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
    }
  }
  ~FullSpool() {
    if (mounted_) umount2(spool_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  void MakeRoom() { std::filesystem::remove(spool_ + "/filler"); }

 private:
  std::string spool_;
  bool mounted_ = false;
};

TEST(SshDoor, AFullSpoolKeepsTheApplicationUntilALaterStart) {
  PrivateSshd sshd({"--max-sessions", "1"});  // the later start in the same place
  FullSpool full(sshd.spool());
  if (!full.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  ShortApplication a{"Ful4", true, "2"};
  Visitor visitor(sshd, "xterm");
  ASSERT_TRUE(visitor.WaitFor("press", kTitleSeconds)) << sshd.Log();
  visitor.Send(KeysFor(a) + "\x1b");
  EXPECT_EQ(visitor.Finish(kApplicationSeconds), 75) << visitor.Screen();
  EXPECT_TRUE(
      visitor.Shows("your application could not be stored yet; it is kept and will be "
                    "delivered later."))
      << visitor.Screen();
  EXPECT_EQ(door::Names(sshd.spool()), (std::set<std::string>{"filler"}));
  EXPECT_EQ(sshd.Sessions().size(), 1u);
  EXPECT_NE(door::ReadWholeFile(sshd.state() + "/qel.log").find("kept for later"),
            std::string::npos);

  full.MakeRoom();
  Visitor next(sshd, "xterm");
  ASSERT_TRUE(next.WaitFor("press", kTitleSeconds));
  ExpectDelivered(sshd, a, true);
  next.Kill(SIGKILL);
  next.Reap(10);
  ExpectNothingLeft(sshd);
}

// Past every place, or past the share of one address (every visitor here comes from 127.0.0.1,
// as one client opening session after session would), a visitor gets one line and nothing is made.
struct Beyond {
  const char* name;
  std::vector<std::string> runner_options;
  int held;  // visitors that get in
  const char* line;
};

void PrintTo(const Beyond& beyond, std::ostream* os) {
  *os << beyond.name;
}

class VisitorBeyond : public testing::TestWithParam<Beyond> {};

TEST_P(VisitorBeyond, GetsOneLine) {
  const Beyond& beyond = GetParam();
  PrivateSshd sshd(beyond.runner_options);
  std::vector<std::unique_ptr<Visitor>> held;
  for (int n = 0; n < beyond.held; ++n) {
    held.push_back(std::make_unique<Visitor>(sshd, "xterm"));
    ASSERT_TRUE(held.back()->WaitFor("press", kTitleSeconds))
        << held.back()->output() << sshd.Log();
  }
  Visitor over(sshd, "xterm");
  EXPECT_EQ(over.Finish(kTitleSeconds), 1);
  EXPECT_NE(over.output().find(beyond.line), std::string::npos) << over.output();
  EXPECT_EQ(sshd.Sessions().size(), static_cast<size_t>(beyond.held));
  for (std::unique_ptr<Visitor>& visitor : held) visitor->Send("\r");  // they go on side by side
  for (std::unique_ptr<Visitor>& visitor : held) {
    ASSERT_TRUE(visitor->WaitFor("Members", 20));
    visitor->Send("\x1b");
  }
  for (std::unique_ptr<Visitor>& visitor : held) EXPECT_EQ(visitor->Finish(30), 0);
  EXPECT_TRUE(door::Names(sshd.spool()).empty());
  ExpectNothingLeft(sshd);
}

INSTANTIATE_TEST_SUITE_P(
    SshDoor, VisitorBeyond,
    testing::Values(
        Beyond{"TheMaximum",
               {"--max-sessions", "1"},
               1,
               "qel: all 1 places are taken just now; please come back later."},
        Beyond{"TheShareOfOneAddress",
               {},
               4,
               "qel: 4 sessions from your address are open already; please close one first."}),
    [](const testing::TestParamInfo<Beyond>& info) { return std::string(info.param.name); });

// A visitor whose terminal is dumb (TERM=dumb, sent by the client) gets the line mode through the
// runner's relay: plain lines with not one escape sequence, and the application in the spool.
TEST(SshDoor, ADumbTerminalGetsTheLineModeAndItsApplicationArrives) {
  PrivateSshd sshd;
  Visitor visitor(sshd, "dumb");
  ShortApplication a{"Dmb5", false, "3"};
  ASSERT_TRUE(visitor.WaitFor("Press Enter to go on.", kTitleSeconds)) << sshd.Log();
  visitor.Send(door::LinesFor(a) + "q\r");
  EXPECT_EQ(visitor.Finish(kApplicationSeconds), 0) << visitor.output();
  EXPECT_TRUE(visitor.Shows("Screens drawn by Morkh of ZelvoranthiquE")) << visitor.output();
  EXPECT_EQ(visitor.output().find('\x1b'), std::string::npos) << visitor.output();
  ExpectDelivered(sshd, a, false);
  std::string index = door::ReadWholeFile(sshd.spool() + "/index.jsonl");
  EXPECT_NE(index.find("\"term\":\"dumb\",\"exit_status\":0}"), std::string::npos) << index;
  ExpectNothingLeft(sshd);
}

TEST(SshDoor, AVisitorWithoutATerminalGetsTheProgramsLine) {
  PrivateSshd sshd;
  Visitor visitor(sshd, "xterm", false);
  EXPECT_EQ(visitor.Finish(kTitleSeconds), 1);
  EXPECT_EQ(visitor.output(),
            "qel: standard input and output must be a terminal (or run qel.exe --lines)\n");
  ExpectNothingLeft(sshd);
}

}  // namespace
