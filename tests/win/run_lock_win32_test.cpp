#include <gtest/gtest.h>

#include "dos/run_lock.h"
#include "support/temp_dir.h"

namespace {

// The lock is the directory's: a second take in the same directory finds it held (a second copy
// of the program would), another directory is free. The locks last as long as the test program.
TEST(RunLockWin32, OnePerDirectory) {
  TempDir first;
  EXPECT_EQ(LockForRun(), RunLock::kTaken);
  EXPECT_EQ(LockForRun(), RunLock::kHeld);
  TempDir second;
  EXPECT_EQ(LockForRun(), RunLock::kTaken);
}

}  // namespace
