// Delivery of a session's applications: never over an existing file, durable before the source
// goes, one index line per file, and on a failure everything left where it was.
#include "runner/delivery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "runner/session_names.h"
#include "runner/system_calls.h"
#include "runner_fixture.h"
#include "support/temp_dir.h"

namespace {

using runner_test::ApplicationBytes;
using runner_test::InChild;
using runner_test::Names;
using runner_test::WriteText;

struct Spool {
  TempDir root;
  std::string state = root.path() + "/state";
  std::string spool = root.path() + "/spool";
  std::string home = root.path() + "/home";
  Spool() {
    PrepareStateDir(state);
    std::filesystem::create_directory(spool);
    std::filesystem::create_directory(home);
  }
};

SessionRecord DoorRecord() {
  SessionRecord record;
  record.door = true;
  record.start = 1798037102;  // 2026-12-23T14:45:02Z
  record.end = 1798037162;
  record.remote = "192.0.2.7";
  record.term = "xterm";
  record.exit_status = 0;
  return record;
}

TEST(Delivery, DoorApplicationsArriveByteForByteWithOneIndexLineEach) {
  Spool s;
  SessionRecord record = DoorRecord();
  SessionDir session = CreateSessionDir(s.state);
  record.session = session.id;
  WriteText(session.path + "/qel-Zr0J.app", ApplicationBytes("Zr0J"));
  WriteText(session.path + "/qel-Nova.app", ApplicationBytes("Nova7"));
  WriteText(session.path + "/qel$$$$$.p$$", "screens");

  DeliveryReport report = DeliverToSpool(session.path, record, s.spool, false);
  ASSERT_EQ(report.failure, "");
  ASSERT_EQ(report.placed.size(), 2u);
  std::string nova = "20261223T144502Z-" + session.id + "-qel-Nova.app";
  std::string zr0j = "20261223T144502Z-" + session.id + "-qel-Zr0J.app";
  EXPECT_EQ(Names(s.spool), (std::set<std::string>{nova, zr0j, "index.jsonl"}));
  EXPECT_EQ(ReadString(s.spool + "/" + zr0j), ApplicationBytes("Zr0J"));
  EXPECT_EQ(ReadString(s.spool + "/" + nova), ApplicationBytes("Nova7"));
  std::string index = ReadString(s.spool + "/index.jsonl");
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 2);
  EXPECT_NE(index.find("{\"file\":\"" + nova + "\",\"tag\":\"Nova\""), std::string::npos) << index;
  EXPECT_NE(index.find("\"remote\":\"192.0.2.7\",\"term\":\"xterm\",\"exit_status\":0}"),
            std::string::npos);
  // Delivered files leave the session; what is not an application stays for the removal.
  EXPECT_EQ(Names(session.path), (std::set<std::string>{kSessionLockName, "qel$$$$$.p$$"}));
  RemoveSessionDir(session);
}

TEST(Delivery, ADeliveryCutShortIsFinishedWithoutACopy) {
  Spool s;
  SessionRecord record = DoorRecord();
  record.session = "0123456789ab";
  std::string name = "20261223T144502Z-0123456789ab-qel-Zr0J.app";
  WriteText(s.spool + "/" + name, ApplicationBytes("Zr0J"));  // placed before the runner died
  std::string session = s.root.path() + "/session";
  std::filesystem::create_directory(session);
  WriteText(session + "/qel-Zr0J.app", ApplicationBytes("Zr0J"));
  DeliveryReport report = DeliverToSpool(session, record, s.spool, true);
  ASSERT_EQ(report.failure, "");
  EXPECT_EQ(Names(s.spool), (std::set<std::string>{name, "index.jsonl"}));
  EXPECT_NE(ReadString(s.spool + "/index.jsonl").find("\"recovered\":true"), std::string::npos);

  // Another file under that name is never replaced.
  WriteText(session + "/qel-Zr0J.app", ApplicationBytes("other"));
  report = DeliverToSpool(session, record, s.spool, true);
  ASSERT_EQ(report.failure, "");
  EXPECT_EQ(ReadString(s.spool + "/" + name), ApplicationBytes("Zr0J"));
  EXPECT_EQ(ReadString(s.spool + "/20261223T144502Z-0123456789ab-qel-Zr0J.1.app"),
            ApplicationBytes("other"));
}

// A writer killed mid-line left part of one: it goes before the next line, which would otherwise
// be glued to it.
TEST(Delivery, ATornLastLineOfTheIndexIsCutOffFirst) {
  Spool s;
  SessionRecord record = DoorRecord();
  record.session = "0123456789ab";
  std::string session = s.root.path() + "/session";
  std::filesystem::create_directory(session);
  WriteText(session + "/qel-Zr0J.app", ApplicationBytes("Zr0J"));
  std::string whole = "{\"file\":\"earlier\"}\n";
  WriteText(s.spool + "/index.jsonl", whole + "{\"file\":\"20261223T144502Z-0123456789ab-qel");
  ASSERT_EQ(DeliverToSpool(session, record, s.spool, false).failure, "");
  std::string index = ReadString(s.spool + "/index.jsonl");
  EXPECT_EQ(index.rfind(whole + "{\"file\":\"20261223T144502Z-0123456789ab-qel-Zr0J.app\",", 0), 0u)
      << index;
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 2);
}

TEST(Delivery, LocalApplicationsNeverReplaceAFile) {
  Spool s;
  WriteText(s.home + "/qel-Zr0J.app", "the first");
  WriteText(s.home + "/qel-Zr0J.1.app", "the second");
  SessionRecord record;
  record.session = "s";
  record.destination = s.home;
  std::string session = s.root.path() + "/session";
  std::filesystem::create_directory(session);
  WriteText(session + "/qel-Zr0J.app", ApplicationBytes("Zr0J"));
  WriteText(session + "/qel-.app", ApplicationBytes(""));
  DeliveryReport report = DeliverLocally(session, record, s.state);
  ASSERT_EQ(report.failure, "");
  ASSERT_EQ(report.placed.size(), 2u);
  EXPECT_EQ(report.placed[1].path, s.home + "/qel-Zr0J.2.app");
  EXPECT_FALSE(report.placed[1].kept);
  EXPECT_EQ(ReadString(s.home + "/qel-Zr0J.app"), "the first");
  EXPECT_EQ(ReadString(s.home + "/qel-Zr0J.1.app"), "the second");
  EXPECT_EQ(ReadString(s.home + "/qel-Zr0J.2.app"), ApplicationBytes("Zr0J"));
  EXPECT_EQ(ReadString(s.home + "/qel-.app"), ApplicationBytes(""));
  EXPECT_EQ(Names(s.home).size(), 4u);  // no temporary file left
  EXPECT_TRUE(Names(session).empty());
}

// Root may write anywhere: the delivery runs in a child without root's rights.
TEST(Delivery, AnUnwritableDirectoryKeepsTheApplicationInTheState) {
  Spool s;
  ASSERT_EQ(chmod(s.home.c_str(), 0555), 0);
  for (const std::string& dir : {s.root.path(), s.state, s.state + "/sessions", KeptDir(s.state)})
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  std::string session = s.state + "/sessions/s";
  std::filesystem::create_directory(session);
  WriteText(session + "/qel-Zr0J.app", ApplicationBytes("Zr0J"));
  ASSERT_EQ(chown(session.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((session + "/qel-Zr0J.app").c_str(), 65534, 65534), 0);
  int result = InChild(
      [&] {
        SessionRecord record;
        record.session = "s";
        record.destination = s.home;
        DeliveryReport report = DeliverLocally(session, record, s.state);
        if (!report.failure.empty() || report.placed.size() != 1) {
          fprintf(stderr, "%s\n", report.failure.c_str());
          return 1;
        }
        if (!report.placed[0].kept ||
            report.placed[0].reason.find("Permission denied") == std::string::npos)
          return 2;
        return report.placed[0].path == KeptDir(s.state) + "/qel-Zr0J.app" ? 0 : 3;
      },
      true);
  ASSERT_EQ(chmod(s.home.c_str(), 0755), 0);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(Names(s.home).empty());
  EXPECT_EQ(ReadString(KeptDir(s.state) + "/qel-Zr0J.app"), ApplicationBytes("Zr0J"));
}

// A spool that cannot take the file: the write fails part-way (a file size limit stands in for a
// full disk), and everything stays as it was for a later start.
TEST(Delivery, AFailedWriteLeavesTheSessionAsItWasAndTheIndexWhole) {
  Spool s;
  SessionRecord record = DoorRecord();
  record.session = "0123456789ab";
  std::string session = s.root.path() + "/session";
  std::filesystem::create_directory(session);
  std::string big = ApplicationBytes(std::string(3000, 'x'));
  WriteText(session + "/qel-Zr0J.app", big);
  std::string old_index = "{\"file\":\"earlier\"}\n";
  WriteText(s.spool + "/index.jsonl", old_index);

  int result = InChild(
      [&] {
        DeliveryReport report = DeliverToSpool(session, record, s.spool, false);
        return report.failure.find("File too large") != std::string::npos ? 0 : 1;
      },
      false, 1024);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Names(s.spool), (std::set<std::string>{"index.jsonl"}));  // no torn copy
  EXPECT_EQ(ReadString(s.spool + "/index.jsonl"), old_index);
  EXPECT_EQ(ReadString(session + "/qel-Zr0J.0.app"), big);  // taken aside, still there

  // An index line that fails is cut off again, and the application stays in the session.
  WriteText(s.spool + "/index.jsonl", std::string(1000, ' ') + "\n");
  WriteText(session + "/qel-AB.app", "tiny");
  std::filesystem::remove(session + "/qel-Zr0J.0.app");
  result = InChild(
      [&] { return DeliverToSpool(session, record, s.spool, false).failure.empty() ? 1 : 0; },
      false, 1024);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadString(s.spool + "/index.jsonl"), std::string(1000, ' ') + "\n");
  EXPECT_EQ(ReadString(session + "/qel-AB.0.app"), "tiny");

  // Later, with room again, the same session is delivered in full.
  DeliveryReport report = DeliverToSpool(session, record, s.spool, true);
  EXPECT_EQ(report.failure, "");
  EXPECT_TRUE(Names(session).empty());
}

}  // namespace
