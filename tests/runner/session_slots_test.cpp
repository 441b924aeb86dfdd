// The door's places: counted by locks, so another process's sessions count and a dead one's do
// not, in total and per visitor address.
#include "runner/session_slots.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
      for (const Address& address : addresses)
        ok = ok && TakeSessionSlot(state, max_sessions, address, 100).fd >= 0;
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
  ASSERT_GE(mine.fd, 0);
  int flags = fcntl(mine.fd, F_GETFD);
  EXPECT_TRUE(flags >= 0 && !(flags & FD_CLOEXEC)) << "the program must inherit its place";
  SessionSlot full = TakeSessionSlot(p.state, 3, "192.0.2.3", 4);
  EXPECT_EQ(full.fd, -1);
  EXPECT_EQ(full.refusal, SlotRefusal::kAllTaken);
  SessionSlot more = TakeSessionSlot(p.state, 4, "192.0.2.3", 4);  // a larger maximum has room
  EXPECT_GE(more.fd, 0);
  holder.Release();
  SessionSlot after = TakeSessionSlot(p.state, 3, "192.0.2.3", 4);
  EXPECT_GE(after.fd, 0);
  for (int fd : {mine.fd, more.fd, after.fd}) close(fd);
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
  std::vector<int> taken;
  for (const Case& c : cases) {
    SessionSlot slot = TakeSessionSlot(p.state, 16, c.address, 2);
    EXPECT_EQ(slot.refusal, c.expected) << c.address.value_or("(none)");
    EXPECT_EQ(slot.fd >= 0, c.expected == SlotRefusal::kNone);
    if (slot.fd >= 0) taken.push_back(slot.fd);
  }
  holder.Release();
  for (int fd : taken) close(fd);

  // The places the holder left named 192.0.2.7; taken again without an address, they no longer
  // count for it.
  for (int n = 0; n < 4; ++n) taken[n] = TakeSessionSlot(p.state, 16, std::nullopt, 2).fd;
  SessionSlot again = TakeSessionSlot(p.state, 16, "192.0.2.7", 1);
  EXPECT_EQ(again.refusal, SlotRefusal::kNone);
  EXPECT_EQ(TakeSessionSlot(p.state, 16, "192.0.2.7", 1).refusal, SlotRefusal::kAddressFull);
  close(again.fd);
  for (int n = 0; n < 4; ++n) close(taken[n]);
}

}  // namespace
