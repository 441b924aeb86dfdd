#include "connection_cap.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectionCapTest, LimitFitsTheOpenFiles) {
  EXPECT_EQ(ConnectionLimit(2048, 256, 1 << 20), 2048u);
  EXPECT_EQ(ConnectionLimit(2048, 256, 1024), 1024u - 64 - 256);
  EXPECT_EQ(ConnectionLimit(2048, 256, 300), 16u);  // never under 16
  EXPECT_EQ(ConnectionLimit(2048, 256, SIZE_MAX), 2048u);
}

// At the cap the oldest waiting connection goes; busy ones (an answer being sent, a session)
// never do, and one answered waits again as the newest. With every one busy, the new one is
// refused.
TEST(ConnectionCapTest, DropsTheOldestWaiting) {
  ConnectionCap cap(3);
  for (uint64_t id : {1, 2, 3}) EXPECT_TRUE(cap.Admit(id).taken);
  cap.Busy(1);  // a session
  cap.Busy(2);
  cap.Idle(2);  // answered: now newer than 3
  ConnectionCap::Admission fourth = cap.Admit(4);
  EXPECT_TRUE(fourth.taken);
  EXPECT_EQ(fourth.dropped, 3u);
  EXPECT_EQ(cap.Admit(5).dropped, 2u);
  cap.Busy(4);
  cap.Busy(5);
  ConnectionCap::Admission refused = cap.Admit(6);
  EXPECT_FALSE(refused.taken);
  EXPECT_EQ(refused.dropped, 0u);
  EXPECT_EQ(cap.open(), 3u);
  cap.Forget(1);
  ConnectionCap::Admission after = cap.Admit(7);
  EXPECT_TRUE(after.taken);
  EXPECT_EQ(after.dropped, 0u);
}

// Connections on their way out go before any waiting one, oldest first, even a busy one (a
// refused session) once it is closing; closing twice keeps its turn.
TEST(ConnectionCapTest, ClosingOnesGoFirst) {
  ConnectionCap cap(4);
  for (uint64_t id : {1, 2, 3, 4}) EXPECT_TRUE(cap.Admit(id).taken);
  cap.Busy(3);
  cap.Busy(4);
  cap.Closing(4);
  cap.Closing(3);
  cap.Closing(4);
  EXPECT_EQ(cap.Admit(5).dropped, 4u);
  EXPECT_EQ(cap.Admit(6).dropped, 3u);
  EXPECT_EQ(cap.Admit(7).dropped, 1u);
  cap.Forget(2);
  EXPECT_EQ(cap.Admit(8).dropped, 0u);
  EXPECT_EQ(cap.open(), 4u);
}

}  // namespace
