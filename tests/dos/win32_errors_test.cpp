#include <gtest/gtest.h>

#include "dos/run_error.h"

namespace {

TEST(Win32Errors, MapToDosCodes) {
  struct Case {
    uint32_t win32;
    uint16_t dos;
  };
  const Case cases[] = {
      {2, 2},      // file not found
      {3, 3},      // path not found
      {4, 4},      // too many open files
      {5, 5},      // access denied
      {15, 15},    // invalid drive: DOS's own code too
      {32, 5},     // sharing violation (the running qel.exe opened for writing)
      {80, 5},     // an exclusive create met an entry
      {112, 101},  // disk full
      {39, 101},   // disk full, as a write reports it
      {19, 150},   // write-protected
      {21, 152},   // drive not ready
      {29, 160},   // write fault
      {30, 161},   // read fault
      {123, 3},    // a name the system refuses
      {1921, 3},   // a loop of links
      {0, 162},    // no code at all: general failure
      {87, 162},   // ERROR_INVALID_PARAMETER
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorFromWin32(c.win32), c.dos) << c.win32;
}

}  // namespace
