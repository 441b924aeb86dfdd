// The record a session directory keeps about its session, read back by a later start.
#include "runner/session_record.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace {

TEST(SessionRecord, OutsideTextSurvivesTheRoundTrip) {
  TempDir dir;
  SessionRecord record;
  record.session = "0123456789ab";
  record.door = true;
  record.start = 1798037102;
  record.remote = "evil\nexit_status=0\n%41 =";
  record.term = std::string("x\0y\xff", 4);
  record.end = 1798037162;
  record.exit_status = 129;
  WriteSessionRecord(dir.path(), record);

  SessionRecord read;
  ASSERT_TRUE(ReadSessionRecord(dir.path(), read));
  EXPECT_EQ(read.session, record.session);
  EXPECT_TRUE(read.door);
  EXPECT_EQ(read.start, record.start);
  EXPECT_EQ(read.remote, record.remote);
  EXPECT_EQ(read.term, record.term);
  EXPECT_EQ(read.end, record.end);
  EXPECT_EQ(read.exit_status, record.exit_status);
  EXPECT_TRUE(read.destination.empty());
  // The encoded form keeps one field per line, whatever the values hold.
  std::string text = EncodeSessionRecord(record);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
}

TEST(SessionRecord, AnUnfinishedSessionHasNoEndAndNoStatus) {
  SessionRecord record;
  record.session = "s";
  record.start = 5;
  record.destination = "/home/ann/my apps";
  SessionRecord read;
  ASSERT_TRUE(DecodeSessionRecord(EncodeSessionRecord(record), read));
  EXPECT_FALSE(read.door);
  EXPECT_EQ(read.destination, "/home/ann/my apps");
  EXPECT_FALSE(read.end.has_value());
  EXPECT_FALSE(read.exit_status.has_value());
  EXPECT_FALSE(read.remote.has_value());
}

TEST(SessionRecord, DamagedRecordsAreRefused) {
  const char* damaged[] = {
      "",                                                 // nothing written yet
      "session=s\nmode=door\n",                           // no start
      "session=s\nmode=door\nstart=5",                    // the last line cut off
      "session=s\nmode=side\nstart=5\n",                  // no such mode
      "session=s\nmode=door\nstart=5x\n",                 // not a number
      "session=s\nmode=door\nstart=5\nremote=%4\n",       // a broken escape
      "session=s\nmode=door\nstart=5\nremote=%zz\n",      // not hex
      "session=s\nmode=door\nstart=5\nno equals sign\n",  // not a field
      "mode=door\nstart=5\n",                             // no session
  };
  SessionRecord record;
  for (const char* text : damaged) EXPECT_FALSE(DecodeSessionRecord(text, record)) << text;
  EXPECT_TRUE(DecodeSessionRecord("session=s\nmode=door\nstart=5\nlater=1\n", record));
}

TEST(SessionRecord, AMissingRecordReadsAsNone) {
  TempDir dir;
  SessionRecord record;
  EXPECT_FALSE(ReadSessionRecord(dir.path(), record));
}

}  // namespace
