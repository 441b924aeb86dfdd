// One hundred visitors at once through the SSH door, each typing a different short application
// through a real `ssh -tt` client: every file arrives byte for byte under its own name, no file is
// mixed with another or lost, and no runner, program or session directory is left afterwards.
// Bounded in time: the typing is scripted ahead (the program keeps keys typed ahead), so the
// sessions run side by side and the whole load takes about as long as one session plus start-up.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/door_application.h"
#include "e2e/door_crowd.h"
#include "e2e/ssh_door_harness.h"

namespace {

using door::Drive;
using door::Driven;
using door::ExpectedFile;
using door::KeysFor;
using door::PrivateSshd;
using door::ShortApplication;
using door::Visitor;

constexpr int kVisitors = 100;
constexpr double kLoadSeconds = 420;  // a bound for slow machines; 2 cores take about 2 minutes

ShortApplication ApplicationOf(int i) {
  char handle[8];
  std::snprintf(handle, sizeof handle, "L%03d", i);
  return {handle, i % 2 == 0, std::to_string(i % 10)};
}

TEST(SshDoorLoad, AHundredVisitorsAtOnceEachGetTheirOwnApplicationDelivered) {
  // Every visitor comes from 127.0.0.1: one address with room for all of them.
  PrivateSshd sshd({"--max-sessions", "128", "--max-per-address", "128"});
  std::vector<Driven> all(kVisitors);
  for (int i = 0; i < kVisitors; ++i) {
    all[i].application = ApplicationOf(i);
    all[i].visitor = std::make_unique<Visitor>(sshd, "xterm");
  }
  Drive(all, kLoadSeconds);

  std::map<std::string, int> by_tag;
  for (int i = 0; i < kVisitors; ++i) {
    EXPECT_EQ(all[i].status, 0) << "visitor " << i << (all[i].typed ? "" : " never saw the title")
                                << ":\n"
                                << all[i].visitor->Screen().substr(0, 400);
    by_tag[all[i].application.handle] = i;
  }
  std::set<std::string> files = sshd.Applications();
  EXPECT_EQ(files.size(), static_cast<size_t>(kVisitors));
  std::set<std::string> sessions, tags;
  for (const std::string& name : files) {
    std::string tag = name.substr(name.size() - 8, 4);  // ...-qel-TAG.app
    ASSERT_EQ(by_tag.count(tag), 1u) << name;
    EXPECT_TRUE(door::ReadWholeFile(sshd.spool() + "/" + name) ==
                ExpectedFile(all[by_tag[tag]].application))
        << name << " is not the application of visitor " << by_tag[tag];
    tags.insert(tag);
    sessions.insert(name.substr(17, 12));
  }
  EXPECT_EQ(tags.size(), static_cast<size_t>(kVisitors));      // none twice, none lost
  EXPECT_EQ(sessions.size(), static_cast<size_t>(kVisitors));  // one session each
  std::string index = door::ReadWholeFile(sshd.spool() + "/index.jsonl");
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), kVisitors);
  for (const std::string& name : files)
    EXPECT_NE(index.find("{\"file\":\"" + name + "\""), std::string::npos) << name;
  EXPECT_TRUE(sshd.AllSessionsGone(30)) << sshd.SessionProcesses().size() << " processes left";
  EXPECT_TRUE(sshd.Sessions().empty());
}

}  // namespace
