#include "terminal/type_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A flood keeps the first kTypeAheadKeys keys and drops the printable rest; the buffer goes on
// taking keys once the program has taken some, however long the flood went on.
TEST(TypeAhead, AFullBufferDropsKeysAndTakesThemAgainOnceThereIsRoom) {
  TypeAhead keys;
  std::vector<int> flood;
  for (size_t k = 0; k < kTypeAheadKeys - 1; ++k) flood.push_back('a' + k % 26);
  keys.Add(flood);
  keys.Add({'y', 'z'});  // one slot left: y fits, z is dropped
  for (int round = 0; round < 1000; ++round) keys.Add(flood);
  std::vector<int> taken = TakeAll(keys);
  ASSERT_EQ(taken.size(), kTypeAheadKeys);
  EXPECT_EQ(std::vector<int>(taken.begin(), taken.end() - 1), flood);
  EXPECT_EQ(taken.back(), 'y');
  keys.Add(flood);
  EXPECT_EQ(keys.Take(), 'a');
  keys.Add({'q'});
  EXPECT_EQ(TakeAll(keys).back(), 'q');  // the slot taken was free again for the next key
}

// Keys that move or end are never lost behind a paste: each takes the place of the newest
// printable key waiting, in the order typed, the extended ones whole. Only a buffer holding
// nothing else drops them.
TEST(TypeAhead, KeysThatMoveOrEndTakeThePlaceOfPrintableOnes) {
  struct Case {
    const char* what;
    std::vector<int> after;    // added to a buffer full of printable keys
    std::vector<int> at_tail;  // what comes out last
  };
  const Case cases[] = {
      {"Enter", {13}, {13}},
      {"Esc", {27}, {27}},
      {"Backspace and DEL", {8, 127}, {8, 127}},
      {"Tab then an arrow", {9, 0, 72}, {9, 0, 72}},
      {"a paste's tail then Enter", {'p', 'q', 13, 'r', 0, 80}, {13, 0, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TypeAhead keys;
    std::vector<int> full;
    for (size_t k = 0; k < kTypeAheadKeys; ++k) full.push_back('a' + k % 26);
    keys.Add(full);
    keys.Add(c.after);
    std::vector<int> taken = TakeAll(keys);
    // The buffer stays full: one slot a key, an extended key's two codes in one.
    size_t extended = std::count(c.at_tail.begin(), c.at_tail.end(), 0);
    ASSERT_EQ(taken.size(), kTypeAheadKeys + extended);
    EXPECT_EQ(std::vector<int>(taken.end() - c.at_tail.size(), taken.end()), c.at_tail);
    // What stays of the paste is its beginning, in order.
    std::vector<int> kept(taken.begin(), taken.end() - c.at_tail.size());
    EXPECT_EQ(kept, std::vector<int>(full.begin(), full.begin() + kept.size()));
  }
  TypeAhead enters;
  enters.Add(std::vector<int>(kTypeAheadKeys, 13));
  enters.Add({27, 'x'});
  std::vector<int> taken = TakeAll(enters);
  EXPECT_EQ(taken, std::vector<int>(kTypeAheadKeys, 13));  // no printable key to give way
}

}  // namespace
