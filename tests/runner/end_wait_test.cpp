// The wait for a last key: what ends it, and that the keys typed meanwhile go nowhere.
#include "runner/end_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "support/raw_pty.h"

namespace {

// Whether a key is left for the terminal's next reader.
bool Unread(const RawPty& t) {
  struct pollfd fd = {t.slave, POLLIN, 0};
  return poll(&fd, 1, 100) == 1 && (fd.revents & POLLIN);
}

TEST(EndWait, AKeyAHangUpOrTheLimitEndsIt) {
  struct Case {
    const char* what;
    const char* typed;  // nullptr: the terminal hangs up
    int limit_ms;
    EndWaitEnd end;
  };
  // The limits are long where something else must end the wait: a wait that missed it would
  // take that long, and fail on its end.
  const Case cases[] = {
      {"a key", "x", 30000, EndWaitEnd::kKey},
      {"an arrow key's sequence, all of it dropped", "\x1b[A", 30000, EndWaitEnd::kKey},
      {"a hang-up", nullptr, 30000, EndWaitEnd::kHangUp},
      {"the limit", "", 50, EndWaitEnd::kTimeUp},
      {"no wait", "", 0, EndWaitEnd::kTimeUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawPty t;
    if (t.slave < 0) GTEST_SKIP() << "no free pseudo-terminal";
    if (!c.typed) {
      t.HangUp();
    } else if (*c.typed) {
      ASSERT_EQ(write(t.master, c.typed, strlen(c.typed)), static_cast<ssize_t>(strlen(c.typed)));
    }
    EXPECT_EQ(WaitForEndKey(t.slave, -1, c.limit_ms), c.end);
    if (c.typed) {
      EXPECT_FALSE(Unread(t)) << "a key was left for the next reader";
    }
  }
}

}  // namespace
