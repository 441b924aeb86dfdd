// Run-time error reports: their form, where they start, and the errno table.
#include "dos/run_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "console/console.h"
#include "platform/headless_console.h"

namespace {

TEST(RunError, ReportStartsOnALineOfItsOwn) {
  struct Case {
    int column;
    const char* report;
  };
  const Case cases[] = {
      {1, "Runtime error 002 at 0002:0010.\r\n"},
      {51, "\r\nRuntime error 002 at 0002:0010.\r\n"},
  };
  for (const Case& c : cases) {
    HeadlessConsole console;
    MoveCursor(c.column, 19);
    try {
      RunError(2, CodeLocation{0x0002, 0x0010});
      FAIL() << "returned";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.exit_code, 2);
      EXPECT_EQ(e.report, c.report);
    }
  }
  EXPECT_EQ(RunErrorReport(203, CodeLocation{0xABCD, 0x00EF}),
            "Runtime error 203 at ABCD:00EF.\r\n");
}

#ifndef _WIN32  // the errno table belongs to the POSIX file calls
TEST(RunError, ErrnoMapsToDosCodes) {
  struct Case {
    int err;
    bool writing;
    uint16_t code;
  };
  const Case cases[] = {
      {ENOENT, false, 2}, {ENOTDIR, false, 3}, {EMFILE, false, 4},  {EACCES, false, 5},
      {EISDIR, true, 5},  {ENOSPC, true, 101}, {EROFS, true, 150},  {EIO, false, 161},
      {EIO, true, 160},   {ENXIO, false, 152}, {EINVAL, true, 162},
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorFromErrno(c.err, c.writing), c.code) << c.err;
}
#endif

}  // namespace
