// The watch of a program's reads of the visitor's terminal, for the idle limit: every read is
// noticed, by inotify or, where none can be had, by the terminal's access time, and a read is
// never placed earlier than it came.
#include "runner/key_watch.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include "posix/monotonic_clock.h"
#include "support/raw_pty.h"

namespace {

// A terminal whose keys the program takes.
struct Terminal : RawPty {
  // A key typed and taken by the program, as its read of the terminal.
  bool TypeAndRead() {
    char c = 'x';
    return write(master, &c, 1) == 1 && read(slave, &c, 1) == 1;
  }
};

// Whether this user may have one more inotify instance (fs.inotify.max_user_instances, which a
// busy machine uses up).
bool InotifyAvailable() {
  int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The access time first: where no inotify instance can be had, that half has run when the other
// skips.
TEST(KeyWatch, EveryReadIsNoticedAndNoneIsPlacedEarlierThanItCame) {
  for (bool by_access_time : {true, false}) {
    SCOPED_TRACE(by_access_time ? "by the access time" : "by inotify");
    if (!by_access_time && !InotifyAvailable())
      GTEST_SKIP() << "no inotify instance can be had (fs.inotify.max_user_instances is used up); "
                      "the watch by the access time passed";
    Terminal t;
    if (t.slave < 0) GTEST_SKIP() << "no free pseudo-terminal";
    KeyWatch watch;
    ASSERT_TRUE(by_access_time ? watch.StartByAccessTime(t.slave) : watch.Start(t.slave));
    EXPECT_EQ(watch.Fd() < 0, by_access_time);
    long long covered = watch.Take(MonotonicMs());  // what came before the watch, if anything
    EXPECT_EQ(watch.Take(MonotonicMs()), -1) << "nothing was read";

    // Reads a second apart over more than one step of the access time: each is covered by the
    // time the watch gives, which is never before the read, and a read in a later step is seen.
    int rounds = by_access_time ? 10 : 3;
    for (int round = 0; round < rounds; ++round) {
      ASSERT_TRUE(t.TypeAndRead());
      long long read_at = MonotonicMs();
      long long key = watch.Take(read_at);
      if (key >= 0) covered = key;
      EXPECT_GE(covered, read_at - 5) << "round " << round << ": a read went unseen";
      EXPECT_LE(covered, read_at + 8000 + 1000);
      if (by_access_time) usleep(1000 * 1000);
    }
  }
}

// The access time moves in steps: a watch started in the middle of one still counts the reads
// made in it before the start, up to the step's end.
TEST(KeyWatch, AWatchByTheAccessTimeCountsTheStepItStartsIn) {
  Terminal t;
  ASSERT_GE(t.slave, 0);
  ASSERT_TRUE(t.TypeAndRead());
  KeyWatch watch;
  ASSERT_TRUE(watch.StartByAccessTime(t.slave));
  long long now = MonotonicMs();
  EXPECT_GE(watch.Take(now), now);
}

}  // namespace
