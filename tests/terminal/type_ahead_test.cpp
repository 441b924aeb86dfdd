#include "terminal/type_ahead.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/console_device.h"

namespace {

std::vector<int> TakeAll(TypeAhead& keys) {
  std::vector<int> taken;
  while (!keys.Empty()) taken.push_back(keys.Take());
  return taken;
}

TEST(TypeAhead, KeysComeOutInOrderWithExtendedKeysWhole) {
  TypeAhead keys;
  EXPECT_TRUE(keys.Empty());
  EXPECT_FALSE(keys.Add({'a', 0, 72, 'b'}));
  EXPECT_EQ(keys.Take(), 'a');
  EXPECT_EQ(keys.Take(), 0);
  EXPECT_FALSE(keys.Empty());  // the scan code is still to come
  keys.Add({13, 0, 80});       // keys added meanwhile wait behind it
  EXPECT_EQ(TakeAll(keys), (std::vector<int>{72, 'b', 13, 0, 80}));
}

TEST(TypeAhead, CtrlBreakIsReportedAndNeverQueued) {
  TypeAhead keys;
  EXPECT_TRUE(keys.Add({'x', kBreakRequest, 'y'}));
  EXPECT_EQ(TakeAll(keys), (std::vector<int>{'x', 'y'}));
  std::vector<int> full(kTypeAheadKeys, 'f');
  keys.Add(full);
  EXPECT_TRUE(keys.Add({kBreakRequest}));  // a full buffer does not hold Ctrl-Break back
}

// A flood keeps the first kTypeAheadKeys keys and drops the rest whole; the buffer goes on
// taking keys once the program has taken some, however long the flood went on.
TEST(TypeAhead, AFullBufferDropsKeysAndTakesThemAgainOnceThereIsRoom) {
  TypeAhead keys;
  std::vector<int> flood;
  for (size_t k = 0; k < kTypeAheadKeys - 1; ++k) flood.push_back('a' + k % 26);
  keys.Add(flood);
  keys.Add({0, 75, 0, 77, 'z'});  // one slot left: the first arrow fits, the rest is dropped
  for (int round = 0; round < 1000; ++round) keys.Add(flood);
  std::vector<int> taken = TakeAll(keys);
  ASSERT_EQ(taken.size(), kTypeAheadKeys + 1);
  EXPECT_EQ(std::vector<int>(taken.begin(), taken.end() - 2), flood);
  EXPECT_EQ(taken[kTypeAheadKeys - 1], 0);
  EXPECT_EQ(taken[kTypeAheadKeys], 75);
  keys.Add(flood);
  EXPECT_EQ(keys.Take(), 'a');
  keys.Add({0, 72});
  EXPECT_EQ(TakeAll(keys).back(), 72);  // the slot taken was free again for the next key
}

}  // namespace
