#include "key_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Nothing goes to the terminal before it is opened, however much is held.
TEST(KeyQueueTest, HoldsKeysUntilOpened) {
  KeyQueue keys;
  keys.Push("\x03");
  EXPECT_TRUE(keys.Front().empty());
  keys.Open();
  EXPECT_EQ(keys.Front(), "\x03");
}

// Full past kKeysHigh bytes held, and again not full only under kKeysLow; a frame taken in
// parts keeps its order.
TEST(KeyQueueTest, FullBetweenTheBounds) {
  KeyQueue keys;
  keys.Push(std::string(kKeysHigh, 'a'));
  EXPECT_FALSE(keys.full()) << "exactly the high bound is not over it";
  keys.Push("b");
  EXPECT_TRUE(keys.full());
  keys.Open();
  keys.Taken(kKeysHigh - kKeysLow);  // kKeysLow + 1 held
  EXPECT_TRUE(keys.full());
  EXPECT_EQ(keys.Front().size(), kKeysLow);
  keys.Taken(1);
  EXPECT_EQ(keys.held(), kKeysLow);
  EXPECT_TRUE(keys.full());
  keys.Taken(kKeysLow - 1);  // the last "a" taken: only "b" held
  EXPECT_FALSE(keys.full());
  EXPECT_EQ(keys.Front(), "b");
  keys.Taken(1);
  EXPECT_TRUE(keys.Front().empty());
  EXPECT_EQ(keys.held(), 0u);
}

TEST(KeyQueueTest, CloseDropsWhatIsHeld) {
  KeyQueue keys;
  keys.Open();
  keys.Push(std::string(kKeysHigh + 1, 'a'));
  keys.Close();
  EXPECT_FALSE(keys.full());
  EXPECT_EQ(keys.held(), 0u);
  keys.Push("late");
  EXPECT_TRUE(keys.Front().empty());
}

}  // namespace
