// The program's last words in the line mode: plain lines, and every run-time error that a file
// operation can end with explained in words.
#include "terminal/line_report.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/run_error.h"

namespace {

TEST(LineReport, ReportsBecomePlainLines) {
  struct Case {
    const char* what;
    int exit_code;
    std::string report, said;
  };
  const Case cases[] = {
      {"the normal end", 0, "", ""},
      {"Ctrl-Break", 255, "^C\r\n", "^C\n"},
      {"a run-time error after a picture's row", 5, "\r\nRuntime error 005 at 0004:0010.\r\n",
       "Runtime error 005 at 0004:0010.\nAccess was denied: the directory, qel.exe or something "
       "standing under one of qel's file names cannot be written. Run qel from a directory of your "
       "own.\n"},
      {"a run-time error in column 1", 100, "Runtime error 100 at 0001:0040.\r\n",
       "Runtime error 100 at 0001:0040.\nThe screens inside qel.exe are damaged or missing: fetch "
       "or build qel.exe again.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(LineReport(c.exit_code, c.report), c.said) << c.what;
}

// The screen mode writes its report as the terminal's text, and a run-time error's words below it
// as the line mode does: the number alone tells a visitor nothing.
TEST(LineReport, TheScreenModeSaysWhatToDoToo) {
  EXPECT_EQ(ScreenReport(2, "\r\nRuntime error 002 at 0002:0010.\r\n"),
            "\r\nRuntime error 002 at 0002:0010.\r\nA file was not found: qel.exe must be started "
            "from its own directory, under that name.\r\n");
  EXPECT_EQ(ScreenReport(255, "^C\r\n"), "^C\r\n");
  EXPECT_EQ(ScreenReport(0, "\x82\xb0"), "\xc3\xa9\xe2\x96\x91");  // CP437 as UTF-8
  EXPECT_EQ(ScreenReport(0, ""), "");
}

// The words that follow run-time error `code`'s line.
std::string WordsFor(uint16_t code) {
  std::string said = LineReport(code, RunErrorReport(code, {1, 2}));
  EXPECT_EQ(said.rfind("Runtime error ", 0), 0u) << said;
  return said.substr(said.find('\n') + 1);
}

// Whatever errno a file operation fails with, the error it becomes has its words; so have the
// errors of a short read and of memory.
TEST(LineReport, EveryRunTimeErrorOfTheFileOperationsHasWords) {
  for (int err = 1; err < 200; ++err)
    for (bool writing : {false, true}) {
      uint16_t code = DosErrorFromErrno(err, writing);
      EXPECT_GT(WordsFor(code).size(), 20u) << "errno " << err << ": no words for " << code;
    }
  for (uint16_t code : {kErrorDiskRead, kErrorOutOfMemory})
    EXPECT_GT(WordsFor(code).size(), 20u) << code;
}

}  // namespace
