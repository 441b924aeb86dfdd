// Pending notifications: recorded for each application in the spool, run once, kept when the
// notifier fails, never run twice at once, and the notifier's command line and environment.
#include "runner/notify_queue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/notify_command.h"
#include "runner_fixture.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using runner_test::Names;
using runner_test::WriteText;

// Writes one line per run to $OUT: its arguments and what it was told; exits with $NOTIFY_EXIT.
const char kNotifier[] = R"(#!/bin/sh
printf '%s|%s|%s|%s|%s|%s|%s\n' "$*" "$QEL_TAG" "$QEL_REMOTE" "${TERM-none}" \
  "${SSH_CONNECTION-none}" "${QEL_END-none}" "$QEL_INDEX_LINE" >> "$OUT"
exit "${NOTIFY_EXIT:-0}"
)";

struct Queue {
  ScopedEnv env{"OUT", "TERM", "SSH_CONNECTION", "NOTIFY_EXIT"};
  TempDir root;
  std::string state = root.path() + "/state", spool = root.path() + "/spool";
  std::string notifier = root.path() + "/notify.sh", out = root.path() + "/out";
  std::vector<std::string> command = {notifier, "group@example.org"};
  Queue() {
    PrepareStateDir(state);
    std::filesystem::create_directory(spool);
    WriteText(notifier, kNotifier);
    chmod(notifier.c_str(), 0755);
    setenv("OUT", out.c_str(), 1);
    setenv("TERM", "xterm-from-the-visitor", 1);
    setenv("SSH_CONNECTION", "192.0.2.7 5555 127.0.0.1 22", 1);
    unsetenv("NOTIFY_EXIT");
  }
  // An application in the spool and its record.
  std::string Add(const std::string& tag) {
    IndexEntry entry;
    entry.file = "20261222T171029Z-5a55c9f8449c-qel-" + tag + ".app";
    entry.tag = tag;
    entry.session = "5a55c9f8449c";
    entry.start = 1797959429;
    entry.remote = "192.0.2.7";
    WriteText(spool + "/" + entry.file, "application " + tag + "\r\n");
    return RecordPendingNotification(state, spool, entry);
  }
  std::set<std::string> Pending() const { return Names(NotifyDir(state)); }
  std::string Out() const { return std::filesystem::exists(out) ? ReadString(out) : ""; }
};

TEST(NotifyQueue, TheNotifierGetsThePathAndTheIndexFieldsAndNothingOfTheVisitor) {
  Queue q;
  std::string name = q.Add("AbCd");
  EXPECT_EQ(q.Pending(), std::set<std::string>{name});
  NotifyReport report = RunPendingNotifications(q.state, q.command, {name});
  EXPECT_EQ(report.sent, 1);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(q.Out(), "group@example.org " + q.spool +
                         "/20261222T171029Z-5a55c9f8449c-qel-AbCd.app|AbCd|192.0.2.7|none|none|"
                         "none|{\"file\":\"20261222T171029Z-5a55c9f8449c-qel-AbCd.app\","
                         "\"tag\":\"AbCd\",\"session\":\"5a55c9f8449c\",\"start\":"
                         "\"2026-12-22T17:10:29Z\",\"end\":null,\"remote\":\"192.0.2.7\","
                         "\"term\":null,\"exit_status\":null}\n");
  EXPECT_TRUE(q.Pending().empty());
  EXPECT_NE(ReadString(q.state + "/qel.log").find("notified: " + q.spool), std::string::npos);
  // Done is done: a second run finds nothing to do.
  EXPECT_EQ(RunPendingNotifications(q.state, q.command, {}).sent, 0);
  std::string out = q.Out();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

TEST(NotifyQueue, AFailedNotifierKeepsItsRecordUntilARunSucceeds) {
  Queue q;
  std::string first = q.Add("One"), second = q.Add("Two");
  setenv("NOTIFY_EXIT", "75", 1);
  NotifyReport failed = RunPendingNotifications(q.state, q.command, {});
  EXPECT_EQ(failed.sent, 0);
  ASSERT_EQ(failed.failures.size(), 2u);
  EXPECT_NE(failed.failures[0].find("exit status 75"), std::string::npos) << failed.failures[0];
  EXPECT_EQ(q.Pending(), (std::set<std::string>{first, second}));
  EXPECT_NE(ReadString(q.state + "/qel.log").find("tried again later"), std::string::npos);
  unsetenv("NOTIFY_EXIT");
  EXPECT_EQ(RunPendingNotifications(q.state, q.command, {}).sent, 2);
  EXPECT_TRUE(q.Pending().empty());

  // A program that is not there fails the same way, and says so.
  std::string third = q.Add("Gone");
  NotifyReport missing = RunPendingNotifications(q.state, {q.root.path() + "/none"}, {third});
  ASSERT_EQ(missing.failures.size(), 1u);
  EXPECT_NE(missing.failures[0].find("was not found"), std::string::npos) << missing.failures[0];
  EXPECT_EQ(q.Pending(), std::set<std::string>{third});
}

TEST(NotifyQueue, ARecordHeldByAnotherRunnerOrWithoutItsFileIsNotRun) {
  Queue q;
  std::string held = q.Add("Held"), removed = q.Add("Rmvd");
  int fd = open((NotifyDir(q.state) + "/" + held).c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);  // as a runner that runs it just now
  ASSERT_EQ(unlink((q.spool + "/20261222T171029Z-5a55c9f8449c-qel-Rmvd.app").c_str()), 0);
  NotifyReport report = RunPendingNotifications(q.state, q.command, {});
  EXPECT_EQ(report.sent, 1);  // the one without its file counts as done
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(q.Out(), "");
  EXPECT_EQ(q.Pending(), std::set<std::string>{held});
  close(fd);
  EXPECT_EQ(RunPendingNotifications(q.state, q.command, {}).sent, 1);
  EXPECT_NE(q.Out().find("|Held|"), std::string::npos);
}

// A runner killed after the record was written but before the application left its session
// directory: the next start delivers the application again, and the group hears of it once,
// whether the first notifier ran before that delivery or while it was recording.
TEST(NotifyQueue, AnApplicationDeliveredAgainIsNotifiedOnce) {
  Queue q;
  std::string session_dir = SessionsDir(q.state) + "/5a55c9f8449c";
  std::filesystem::create_directory(session_dir);  // the killed runner's, still to deliver
  std::string name = q.Add("Once");
  std::string record = ReadString(NotifyDir(q.state) + "/" + name);
  EXPECT_EQ(RunPendingNotifications(q.state, q.command, {name}).sent, 1);
  EXPECT_EQ(q.Add("Once"), name);  // delivered again after the notifier ran
  EXPECT_TRUE(q.Pending().empty());
  WriteText(NotifyDir(q.state) + "/" + name, record);  // recorded while the notifier ran
  EXPECT_EQ(RunPendingNotifications(q.state, q.command, {}).sent, 1);
  EXPECT_TRUE(q.Pending().empty());
  std::string out = q.Out();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;

  // Once the session's directory has gone, nothing can deliver it again: it is forgotten.
  EXPECT_EQ(Names(q.state + "/notified"), std::set<std::string>{name});
  std::filesystem::remove(session_dir);
  RunPendingNotifications(q.state, q.command, {});
  EXPECT_TRUE(Names(q.state + "/notified").empty());
}

TEST(NotifyQueue, ANotifierPastItsTimeIsKilledWithWhatItStarted) {
  TempDir root;
  std::string script = root.path() + "/hang.sh", marker = root.path() + "/late";
  WriteText(script, "#!/bin/sh\n(sleep 3; touch " + marker + ") &\nexec sleep 30\n");
  chmod(script.c_str(), 0755);
  std::string failure = RunNotifier({script}, "x", NotifyEnvironment({}), root.path() + "/log", 1);
  EXPECT_EQ(failure, "it took longer than 1 seconds");
  sleep(4);
  EXPECT_FALSE(std::filesystem::exists(marker));  // its background child went with it
}

// A notifier that writes without end fills no disk: a run adds its first part and a note, and a
// log grown past its bound is moved aside (one older copy) before the next run adds to it.
TEST(NotifyQueue, ANotifiersOutputIsBoundedInTheLog) {
  TempDir root;
  std::string script = root.path() + "/loud.sh", log = root.path() + "/log";
  WriteText(script, "#!/bin/sh\nhead -c 50000000 /dev/zero | tr '\\0' x\necho done >&2\n");
  chmod(script.c_str(), 0755);
  EXPECT_EQ(RunNotifier({script}, "x", NotifyEnvironment({}), log, 60), "");
  std::string out = ReadString(log);
  EXPECT_LT(out.size(), kNotifierOutputMost + 200);
  EXPECT_EQ(out.substr(0, 10), "xxxxxxxxxx");
  EXPECT_NE(out.find("[qel: " + std::to_string(50000000 + 5 - kNotifierOutputMost) +
                     " more bytes of the notifier's output left out]"),
            std::string::npos)
      << out.substr(out.size() - 200);
  WriteText(log, std::string(kNotifyLogMost + 1, 'o'));
  EXPECT_EQ(RunNotifier({"/bin/echo"}, "quiet", NotifyEnvironment({}), log, 10), "");
  EXPECT_EQ(ReadString(log), "quiet\n");
  EXPECT_EQ(ReadString(log + ".1").size(), size_t(kNotifyLogMost + 1));
}

TEST(NotifyQueue, TheCommandIsSplitAtBlanksWithNothingExpanded) {
  std::vector<std::string> words;
  std::string error;
  ASSERT_TRUE(SplitNotifyCommand("  qel-notify-mail\t$HOME 'a b'  ;rm ", words, error));
  EXPECT_EQ(words, (std::vector<std::string>{"qel-notify-mail", "$HOME", "'a", "b'", ";rm"}));
  EXPECT_FALSE(SplitNotifyCommand(" ", words, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
