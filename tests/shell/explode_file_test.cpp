// File-to-file decoding: results, refusals and what is left on disk.
#include "shell/explode_file.h"

#include <gtest/gtest.h>

#include "codec/implode.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

TEST(ExplodeFile, DecodesAFileIntoANewOne) {
  TempDir dir;
  std::vector<uint8_t> data = ReadBytes(QEL_SCREEN_FILE);
  WriteBytes("in", Implode(data, LITERALS_PLAIN, 6));
  WriteBytes("out", std::vector<uint8_t>(60000, 'x'));  // a longer stale file is emptied first
  EXPECT_EQ(ExplodeFile("in", "out"), 0);
  EXPECT_EQ(ReadBytes("out"), data);
}

TEST(ExplodeFile, RefusedSourcesLeaveAnEmptyDestination) {
  struct Case {
    std::vector<uint8_t> source;
    int16_t result;
  };
  const Case cases[] = {
      {{}, 3},
      {{0, 6, 0, 0}, 3},     // four bytes or fewer
      {{0, 7, 0, 0, 0}, 1},  // dictionary code
      {{2, 3, 0, 0, 0}, 1},  // the dictionary code is looked at first
      {{2, 6, 0, 0, 0}, 2},  // literal coding
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes("in", c.source);
    EXPECT_EQ(ExplodeFile("in", "out"), c.result) << c.source.size();
    EXPECT_TRUE(ReadBytes("out").empty());
  }
}

TEST(ExplodeFile, MissingSourceAndUncreatableDestination) {
  TempDir dir;
  EXPECT_EQ(ExplodeFile("nothing", "out"), -1);
  EXPECT_EQ(DirectoryNames(), std::set<std::string>{});
  WriteBytes("in", Implode({1, 2, 3}, LITERALS_PLAIN, 4));
  EXPECT_EQ(ExplodeFile("in", "no/such/dir/out"), -2);
}

TEST(ExplodeFile, NamesAreCutTo79Characters) {
  TempDir dir;
  std::string source(79, 's'), destination(79, 'd');
  WriteBytes(source, Implode({'q', 'e', 'l'}, LITERALS_CODED, 5));
  EXPECT_EQ(ExplodeFile(source + "-ignored", destination + "-ignored"), 0);
  EXPECT_EQ(ReadBytes(destination), (std::vector<uint8_t>{'q', 'e', 'l'}));
}

}  // namespace
