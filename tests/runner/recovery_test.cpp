// What a killed runner left behind is delivered by a later start: door sessions to the spool,
// local ones to the directory they were started in.
#include "runner/recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner_fixture.h"
#include "support/temp_dir.h"

namespace {

using runner_test::ApplicationBytes;
using runner_test::LeaveSession;
using runner_test::Names;

TEST(Recovery, LeftSessionsAreDeliveredAndRemoved) {
  TempDir root;
  std::string state = root.path() + "/state", spool = root.path() + "/spool";
  std::string home = root.path() + "/home";
  PrepareStateDir(state);
  std::filesystem::create_directory(spool);
  std::filesystem::create_directory(home);

  SessionRecord door;
  door.door = true;
  door.start = 1798037102;  // killed before it ended: no end, no status
  door.remote = "192.0.2.7";
  SessionDir killed = LeaveSession(state, door, {{"qel-Zr0J.app", ApplicationBytes("Zr0J")}});
  SessionRecord local;
  local.start = 1798037102;
  local.destination = home;
  LeaveSession(state, local, {{"qel-Nova.app", ApplicationBytes("Nova7")}});
  SessionDir empty = CreateSessionDir(state);  // killed before its record was written
  ReleaseSessionDir(empty);
  SessionDir live = CreateSessionDir(state);

  std::vector<IndexEntry> told;  // the notifier's hook: door applications only, as recovered
  RecoveryReport report =
      RecoverLeftSessions(state, spool, [&](const IndexEntry& entry) { told.push_back(entry); });
  EXPECT_TRUE(report.failures.empty()) << report.failures[0];
  EXPECT_EQ(report.sessions, 3);
  EXPECT_EQ(report.placed.size(), 2u);
  std::string name = "20261223T144502Z-" + killed.id + "-qel-Zr0J.app";
  EXPECT_EQ(ReadString(spool + "/" + name), ApplicationBytes("Zr0J"));
  std::string index = ReadString(spool + "/index.jsonl");
  EXPECT_NE(index.find("\"end\":null,\"remote\":\"192.0.2.7\",\"term\":null,"
                       "\"exit_status\":null,\"recovered\":true}\n"),
            std::string::npos)
      << index;
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].file, name);
  EXPECT_TRUE(told[0].recovered);
  EXPECT_EQ(ReadString(home + "/qel-Nova.app"), ApplicationBytes("Nova7"));
  EXPECT_EQ(Names(state + "/sessions"), (std::set<std::string>{live.id}));
  RemoveSessionDir(live);
}

// A place's sessions: the one left is delivered, the one alive stays named, the one gone is
// dropped, and a session the place does not name is not looked at.
TEST(Recovery, APlacesSessionsOnly) {
  TempDir root;
  std::string state = root.path() + "/state", spool = root.path() + "/spool";
  PrepareStateDir(state);
  std::filesystem::create_directory(spool);
  SessionRecord door;
  door.door = true;
  door.start = 1798037102;
  SessionDir named = LeaveSession(state, door, {{"qel-Zr0J.app", ApplicationBytes("Zr0J")}});
  SessionDir unnamed = LeaveSession(state, door, {{"qel-Nova.app", ApplicationBytes("Nova7")}});
  SessionDir live = CreateSessionDir(state);

  RecoveryReport report = RecoverSessions(state, spool, {named.id, live.id, "0123456789ab"});
  EXPECT_TRUE(report.failures.empty()) << report.failures[0];
  EXPECT_EQ(report.sessions, 1);
  EXPECT_EQ(report.left, (std::vector<std::string>{live.id}));
  EXPECT_EQ(Names(spool).size(), 2u);  // Zr0J's application and the index
  EXPECT_EQ(Names(state + "/sessions"), (std::set<std::string>{unnamed.id, live.id}));
  RemoveSessionDir(live);
}

TEST(Recovery, ALocalStartLeavesDoorSessionsForTheDoor) {
  TempDir root;
  std::string state = root.path() + "/state";
  PrepareStateDir(state);
  SessionRecord door;
  door.door = true;
  door.start = 1;
  SessionDir left = LeaveSession(state, door, {{"qel-Zr0J.app", ApplicationBytes("Zr0J")}});
  RecoveryReport report = RecoverLeftSessions(state, "");
  EXPECT_EQ(report.sessions, 0);
  EXPECT_EQ(Names(left.path),
            (std::set<std::string>{kSessionLockName, "qel-Zr0J.app", "session.txt"}));
}

}  // namespace
