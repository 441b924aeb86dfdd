// The door's places: counted by locks, so another process's sessions count and a dead one's do
// not, in total and per visitor address.
#include "runner/session_slots.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "runner/state_dir.h"
#include "support/temp_dir.h"

namespace {

using Address = std::optional<std::string>;

// A process that holds places for `addresses` until Release().
class Holder {
 public:
  Holder(const std::string& state, int max_sessions, const std::vector<Address>& addresses) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      bool ok = true;
      for (const Address& address : addresses) {
        held_slots_.push_back(TakeSessionSlot(state, max_sessions, address, 100));
        ok = ok && held_slots_.back().taken();
      }
      char c = ok ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1 || read(release_[0], &c, 1) != 1) _exit(1);
      _exit(0);
    }
    char c = 0;
    held_ = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    close(ready[1]);
  }
  bool held() const { return held_; }
  void Release() {
    if (write(release_[1], "x", 1) != 1) return;
    int status = 0;
    waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
  bool held_ = false;
  std::vector<SessionSlot> held_slots_;  // in the child
};

struct Place {
  TempDir root;
  std::string state = root.path() + "/state";
  Place() { PrepareStateDir(state); }
};

TEST(SessionSlots, PlacesAreCountedAcrossProcessesAndFreedWithTheirHolder) {
  Place p;
  Holder holder(p.state, 3, {"192.0.2.1", std::nullopt});
  ASSERT_TRUE(holder.held());
  SessionSlot mine = TakeSessionSlot(p.state, 3, "192.0.2.2", 4);
  ASSERT_TRUE(mine.taken());
  for (int fd : {mine.place_fd(), mine.address_fd()}) {
    int flags = fcntl(fd, F_GETFD);
    EXPECT_TRUE(flags >= 0 && !(flags & FD_CLOEXEC)) << "the program must inherit its places";
  }
  SessionSlot full = TakeSessionSlot(p.state, 3, "192.0.2.3", 4);
  EXPECT_FALSE(full.taken());
  EXPECT_EQ(full.refusal(), SlotRefusal::kAllTaken);
  struct stat st;
  EXPECT_NE(lstat((p.state + "/slots/192.0.2.3").c_str(), &st), 0)
      << "a refused address left its directory behind";
  SessionSlot more = TakeSessionSlot(p.state, 4, "192.0.2.3", 4);  // a larger maximum has room
  EXPECT_TRUE(more.taken());
  holder.Release();
  SessionSlot after = TakeSessionSlot(p.state, 3, "192.0.2.3", 4);
  EXPECT_TRUE(after.taken());
}

TEST(SessionSlots, OneAddressGetsAtMostItsShare) {
  Place p;
  Holder holder(p.state, 16, {"192.0.2.7", "192.0.2.7", "2001:db8::1", std::nullopt});
  ASSERT_TRUE(holder.held());
  struct Case {
    Address address;
    SlotRefusal expected;
  };
  const Case cases[] = {
      {"192.0.2.7", SlotRefusal::kAddressFull},  // two held by another process already
      {"192.0.2.70", SlotRefusal::kNone},        // another address, however alike
      {"192.0.2", SlotRefusal::kNone},
      {"2001:DB8:0::1", SlotRefusal::kNone},  // its second, however it is written
      {"2001:db8::1", SlotRefusal::kAddressFull},
      {"::ffff:192.0.2.7", SlotRefusal::kAddressFull},  // 192.0.2.7, mapped into IPv6
      {"::ffff:192.0.2.9", SlotRefusal::kNone},
      {"192.0.2.9", SlotRefusal::kNone},
      {"192.0.2.9", SlotRefusal::kAddressFull},
      {std::nullopt, SlotRefusal::kNone},  // no address: the total alone
      {std::nullopt, SlotRefusal::kNone},
      {std::nullopt, SlotRefusal::kNone},
  };
  std::vector<SessionSlot> taken;
  for (const Case& c : cases) {
    SessionSlot slot = TakeSessionSlot(p.state, 16, c.address, 2);
    EXPECT_EQ(slot.refusal(), c.expected) << c.address.value_or("(none)");
    EXPECT_EQ(slot.taken(), c.expected == SlotRefusal::kNone);
    taken.push_back(std::move(slot));
  }
  holder.Release();
  taken.clear();

  // Once the holder has gone, its address has its places again.
  SessionSlot again = TakeSessionSlot(p.state, 16, "192.0.2.7", 1);
  EXPECT_EQ(again.refusal(), SlotRefusal::kNone);
  EXPECT_EQ(TakeSessionSlot(p.state, 16, "192.0.2.7", 1).refusal(), SlotRefusal::kAddressFull);
}

// Runners of one address that start at the same moment: however their opens, locks and the
// removal of the address's directory by those that end interleave, no more than the allowed
// number hold a place at once, and the directory is gone after the last.
TEST(SessionSlots, RacingRunnersOfOneAddressNeverExceedItsShare) {
  Place p;
  constexpr int kRunners = 24, kShare = 3, kRounds = 600;
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  std::vector<pid_t> runners;
  for (int r = 0; r < kRunners; ++r) {
    pid_t pid = fork();
    if (pid == 0) {
      close(held[0]);
      for (int round = 0; round < kRounds; ++round) {
        SessionSlot slot = TakeSessionSlot(p.state, 64, "198.51.100.4", kShare);
        if (!slot.taken()) continue;
        // Each holder says so on the pipe, and says again when it lets go.
        if (write(held[1], "+", 1) != 1) _exit(2);
        usleep(20);
        if (write(held[1], "-", 1) != 1) _exit(2);
        if (!slot.Release().empty()) _exit(3);
      }
      _exit(0);
    }
    runners.push_back(pid);
  }
  close(held[1]);
  int now = 0, most = 0;
  char c;
  while (read(held[0], &c, 1) == 1) {
    now += c == '+' ? 1 : -1;
    most = std::max(most, now);
  }
  close(held[0]);
  for (pid_t pid : runners) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_GE(most, 1);
  EXPECT_LE(most, kShare);
  struct stat st;
  EXPECT_NE(lstat((p.state + "/slots/198.51.100.4").c_str(), &st), 0)
      << "the address's directory outlived its last session";
}

// What a door passes on as an address cannot name a path of its own: it is one directory under
// the places, whatever it holds.
// A network's share beside each address's, counted across processes like the rest: an IPv4 /24
// and an IPv6 /64, never fewer than one address's share.
TEST(SessionSlots, ANetworkGetsAtMostItsShare) {
  Place p;
  Holder holder(p.state, 32, {"192.0.2.1", "2001:db8:0:1::1"});
  ASSERT_TRUE(holder.held());
  struct Case {
    Address address;
    int per_network;
    SlotRefusal expected;
  };
  const Case cases[] = {
      {"192.0.2.2", 3, SlotRefusal::kNone},
      {"192.0.2.3", 3, SlotRefusal::kNone},
      {"192.0.2.4", 3, SlotRefusal::kNetworkFull},  // the /24's third, the holder's first
      {"192.0.3.4", 3, SlotRefusal::kNone},         // the next /24
      {"2001:db8:0:1:ffff::9", 2, SlotRefusal::kNone},
      {"2001:db8:0:1::77", 2, SlotRefusal::kNetworkFull},
      {"2001:db8:0:2::77", 2, SlotRefusal::kNone},
      {"192.0.2.9", 1, SlotRefusal::kNetworkFull},  // a share of 1 is one address's, 2
  };
  std::vector<SessionSlot> taken;
  for (const Case& c : cases) {
    SessionSlot slot = TakeSessionSlot(p.state, 32, c.address, 2, c.per_network);
    EXPECT_EQ(slot.refusal(), c.expected) << *c.address;
    taken.push_back(std::move(slot));
  }
  struct stat st;
  EXPECT_NE(lstat((p.state + "/slots/192.0.2.4").c_str(), &st), 0)
      << "an address refused for its network left its directory behind";
  EXPECT_EQ(lstat((p.state + "/slots/net-192.0.2.0-24").c_str(), &st), 0);
  holder.Release();
  taken.clear();
  EXPECT_NE(lstat((p.state + "/slots/net-192.0.2.0-24").c_str(), &st), 0)
      << "a network's directory outlived its last session";
}

TEST(SessionSlots, AnAddressNamesNoOtherPath) {
  Place p;
  for (const char* address : {"../../escape", "/etc", "a/b", ".", ""}) {
    SessionSlot slot = TakeSessionSlot(p.state, 8, address, 1);
    EXPECT_TRUE(slot.taken()) << address;
  }
  struct stat st;
  EXPECT_NE(lstat((p.root.path() + "/escape").c_str(), &st), 0);
}

}  // namespace
