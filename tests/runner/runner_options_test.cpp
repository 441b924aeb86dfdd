// The runner's command line.
#include "runner/runner_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool Parse(std::vector<const char*> args, RunnerOptions& options, std::string& error) {
  args.insert(args.begin(), "qel");
  return ParseRunnerOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(RunnerOptions, TheModesAndTheirDefaults) {
  RunnerOptions o;
  std::string error;
  ASSERT_TRUE(Parse({}, o, error)) << error;
  EXPECT_EQ(o.mode, RunnerMode::kLocal);
  EXPECT_FALSE(o.lines);
  ASSERT_TRUE(Parse({"--lines"}, o, error)) << error;
  EXPECT_EQ(o.mode, RunnerMode::kLocal);
  EXPECT_TRUE(o.lines);
  ASSERT_TRUE(Parse({"--door", "--spool", "/s", "--lines"}, o, error)) << error;
  EXPECT_EQ(o.mode, RunnerMode::kDoor);
  EXPECT_TRUE(o.lines);
  ASSERT_TRUE(Parse({"--door", "--spool", "/srv/spool"}, o, error)) << error;
  EXPECT_EQ(o.mode, RunnerMode::kDoor);
  EXPECT_EQ(o.spool, "/srv/spool");
  EXPECT_EQ(o.max_sessions, 1024);
  EXPECT_EQ(o.max_per_address, 4);
  EXPECT_EQ(o.idle_seconds, 600);
  EXPECT_EQ(o.max_time_seconds, 3600);
  EXPECT_EQ(o.end_wait_seconds, 30);
  ASSERT_TRUE(Parse(
      {"--door", "--spool=/s", "--state", "/st", "--max-sessions", "3", "--idle=0", "--max-time",
       "90", "--program", "/opt/qel/qel.exe", "--max-per-address=2", "--end-wait=0"},
      o, error))
      << error;
  EXPECT_EQ(o.state, "/st");
  EXPECT_EQ(o.max_sessions, 3);
  EXPECT_EQ(o.max_per_address, 2);
  EXPECT_EQ(o.idle_seconds, 0);
  EXPECT_EQ(o.max_time_seconds, 90);
  EXPECT_EQ(o.end_wait_seconds, 0);
  EXPECT_EQ(o.program, "/opt/qel/qel.exe");
  EXPECT_FALSE(o.relay);
  ASSERT_TRUE(Parse({"--door", "--spool", "/s", "--relay"}, o, error)) << error;
  EXPECT_TRUE(o.relay);
  ASSERT_TRUE(Parse({"--recover", "--spool", "/s"}, o, error)) << error;
  EXPECT_EQ(o.mode, RunnerMode::kRecover);
  ASSERT_TRUE(Parse({"--door", "--help"}, o, error));
  EXPECT_EQ(o.mode, RunnerMode::kHelp);
  ASSERT_TRUE(Parse({"--version"}, o, error));
  EXPECT_EQ(o.mode, RunnerMode::kVersion);
  ASSERT_TRUE(
      Parse({"--recover", "--spool", "/s", "--notify", "qel-notify-mail a@b.example"}, o, error))
      << error;
  EXPECT_EQ(o.notify, "qel-notify-mail a@b.example");
  EXPECT_FALSE(o.notify_later);
  ASSERT_TRUE(Parse({"--recover", "--spool", "/s", "--notify", "n", "--notify-later"}, o, error))
      << error;
  EXPECT_TRUE(o.notify_later);
  ASSERT_TRUE(Parse({"list", "--spool=/srv/spool"}, o, error)) << error;
  EXPECT_EQ(o.mode, RunnerMode::kList);
  EXPECT_EQ(o.spool, "/srv/spool");
  ASSERT_TRUE(Parse({"show", "/srv/spool/x.app"}, o, error)) << error;
  EXPECT_EQ(o.mode, RunnerMode::kShow);
  EXPECT_EQ(o.file, "/srv/spool/x.app");
  ASSERT_TRUE(Parse({"--door", "--spool", "/s", "--proxy-records=/run/p"}, o, error)) << error;
  EXPECT_EQ(o.proxy_records, "/run/p");
  ASSERT_TRUE(Parse({"--bbs", "/n/DOOR32.SYS", "--spool", "/s", "--idle", "60"}, o, error))
      << error;
  EXPECT_EQ(o.mode, RunnerMode::kBbs);
  EXPECT_EQ(o.file, "/n/DOOR32.SYS");
  EXPECT_EQ(o.idle_seconds, 60);
  ASSERT_TRUE(Parse({"join", "--spool", "/all", "/a", "/b"}, o, error)) << error;
  EXPECT_EQ(o.mode, RunnerMode::kJoin);
  EXPECT_EQ(o.spool, "/all");
  EXPECT_EQ(o.sources, (std::vector<std::string>{"/a", "/b"}));
}

TEST(RunnerOptions, MistakesAreRefusedWithAReason) {
  const std::vector<std::vector<const char*>> mistakes = {
      {"--door"},                                             // no spool
      {"--recover"},                                          // no spool
      {"--spool", "/s"},                                      // a spool without a door
      {"--door", "--recover", "--spool", "/s"},               // two modes
      {"--bbs", "/d", "--door", "--spool", "/s"},             // two modes
      {"--bbs", "/d"},                                        // no spool
      {"--bbs", "/d", "--spool", "/s", "--relay"},            // the board's connection as given
      {"--bbs", "/d", "--spool", "/s", "--lines"},            // the emulation tells
      {"--door", "--spool"},                                  // a missing value
      {"--door", "--spool="},                                 // an empty value
      {"--door", "--spool", "/s", "--max-sessions", "0"},     // no session at all
      {"--door", "--spool", "/s", "--max-per-address", "0"},  // no visitor at all
      {"--door", "--spool", "/s", "--idle", "-5"},            // negative
      {"--door", "--spool", "/s", "--idle", "10s"},           // not a number
      {"--door", "--spool", "/s", "--max-time", "99999999999"},
      {"--idle", "5"},  // a limit outside the door
      {"--recover", "--spool", "/s", "--max-per-address", "2"},
      {"--door=yes", "--spool", "/s"},
      {"--lines=yes"},
      {"--relay"},  // nothing to relay outside the door
      {"--door", "--spool", "/s", "--relay=no"},
      {"--recover", "--spool", "/s", "--lines"},         // nothing runs qel.exe there
      {"--recover", "--spool", "/s", "--notify-later"},  // no notices to keep
      {"--door", "--spool", "/s", "--notify", "n", "--notify-later"},
      {"--colour"},
      {"-d"},
      {"--notify", "/bin/true"},                        // a notifier for a local run
      {"--door", "--spool", "/s", "--notify", " \t "},  // blanks are no program
      {"list"},                                         // no spool
      {"list", "--spool"},                              // a missing value
      {"list", "--spool", "/s", "--door"},              // no mode of its own
      {"show"},                                         // no file
      {"show", "a.app", "b.app"},                       // one file at a time
      {"show", "--spool", "/s"},
      {"--recover", "--spool", "/s", "--proxy-records", "/p"},  // records are for a door
      {"--door", "--spool", "/s", "--proxy-records"},
      {"join", "--spool", "/all"},                  // nothing to join
      {"join", "/a", "/b"},                         // nowhere to join it
      {"join", "--spool", "/all", "--door", "/a"},  // no mode of its own
      {"join", "--spool", "/x", "--spool", "/y", "/a"},
  };
  for (const auto& args : mistakes) {
    RunnerOptions o;
    std::string error;
    EXPECT_FALSE(Parse(args, o, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

}  // namespace
