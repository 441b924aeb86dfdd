#include "session_spawner.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Takes the spawner's results until `count` have come (bounded).
std::vector<SessionSpawner::Started> TakeAtLeast(SessionSpawner& spawner, size_t count) {
  std::vector<SessionSpawner::Started> all;
  for (int round = 0; round < 100 && all.size() < count; ++round) {
    struct pollfd ready = {spawner.Fd(), POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    for (SessionSpawner::Started& started : spawner.Take()) all.push_back(std::move(started));
  }
  return all;
}

// What a terminal's master gives until its program has let go of it (bounded).
std::string ReadAll(int master) {
  std::string text;
  char buffer[256];
  for (int round = 0; round < 100;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd ready = {master, POLLIN, 0};
      poll(&ready, 1, 50);
      ++round;
    } else {
      break;  // EIO: nobody holds the terminal any more
    }
  }
  return text;
}

// Starts come back in the order asked for, each named as asked, a failure with its reason; a
// started child runs on its terminal and is the caller's to reap.
TEST(SessionSpawner, StartsComeBackInOrderWithTheirTerminals) {
  SessionSpawner spawner;
  spawner.Request(
      {7, "/bin/sh", {"sh", "-c", "printf 'on %s' \"$(tty)\""}, {"PATH=/bin:/usr/bin"}});
  spawner.Request({8, "/nonexistent/runner", {"runner"}, {}});
  spawner.Request({9, "/bin/sh", {"sh", "-c", "exit 3"}, {}});
  std::vector<SessionSpawner::Started> started = TakeAtLeast(spawner, 3);
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0].session, 7u);
  EXPECT_EQ(started[1].session, 8u);
  EXPECT_EQ(started[2].session, 9u);

  ASSERT_GT(started[0].child.pid, 0) << started[0].error;
  started[0].child.slave.Reset();
  EXPECT_EQ(ReadAll(started[0].child.master.Get()).rfind("on /dev/pts/", 0), 0u);
  int status = 0;
  ASSERT_EQ(waitpid(started[0].child.pid, &status, 0), started[0].child.pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(started[1].child.pid, -1);
  EXPECT_NE(started[1].error.find("/nonexistent/runner"), std::string::npos) << started[1].error;

  ASSERT_GT(started[2].child.pid, 0) << started[2].error;
  ASSERT_EQ(waitpid(started[2].child.pid, &status, 0), started[2].child.pid);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_TRUE(spawner.Take().empty());
}

}  // namespace
