// The Win32 file calls on a real Windows file system (wine's): the DOS codes of their failures,
// replacing and renaming over files, the sharing that lets the program open its own running
// qel.exe, read-only files.
#include <gtest/gtest.h>

#include <string>

#include "dos/os_file.h"
#include "platform/windows_api.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

void Put(const char* name, const std::string& text) {
  WriteBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string Contents(OsFile file) {
  char buffer[64];
  size_t got = 0;
  EXPECT_EQ(OsRead(file, buffer, sizeof buffer, 0, got), 0);
  return std::string(buffer, got);
}

TEST(OsFileWin32, FailuresGiveDosCodes) {
  TempDir dir;
  CreateDirectoryA("folder", nullptr);
  Put("locked", "x");
  HANDLE exclusive = CreateFileA("locked", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  struct Case {
    const char* name;
    OsAccess access;
    uint16_t code;
  };
  const Case cases[] = {
      {"missing", OsAccess::kRead, 2},
      {"no-such-folder\\file", OsAccess::kRead, 3},
      {"folder", OsAccess::kReadWrite, 5},
      {"locked", OsAccess::kRead, 5},  // a sharing violation, as DOS's open reports it
  };
  for (const Case& c : cases) {
    OsFile file = kNoFile;
    EXPECT_EQ(OsOpen(c.name, c.access, file), c.code) << c.name;
    EXPECT_EQ(file, kNoFile) << c.name;
  }
  CloseHandle(exclusive);
}

TEST(OsFileWin32, ReadOnlyFilesRefuseWritingAndReplacing) {
  TempDir dir;
  Put("kept", "old");
  ASSERT_TRUE(SetFileAttributesA("kept", FILE_ATTRIBUTE_READONLY));
  OsFile file = kNoFile;
  EXPECT_EQ(OsOpen("kept", OsAccess::kReadWrite, file), 5);
  EXPECT_EQ(OsCheckReplaceable("kept"), 5);
  EXPECT_EQ(OsCheckReplaceable("missing"), 0);
  ASSERT_EQ(OsOpen("kept", OsAccess::kRead, file), 0);
  bool read_only = false;
  EXPECT_EQ(OsReadOnly(file, read_only), 0);
  EXPECT_TRUE(read_only);
  EXPECT_EQ(OsClose(file), 0);
  EXPECT_EQ(ReadString("kept"), "old");
  SetFileAttributesA("kept", FILE_ATTRIBUTE_NORMAL);
}

// The program's own qel.exe is held open by the system while it runs, and a screen file may be
// held open by someone else: both still open for reading.
TEST(OsFileWin32, OpensFilesOthersHoldOpen) {
  TempDir dir;
  Put("shared", "screens");
  HANDLE holder =
      CreateFileA("shared", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  OsFile file = kNoFile;
  ASSERT_EQ(OsOpen("shared", OsAccess::kRead, file), 0);
  EXPECT_EQ(Contents(file), "screens");
  OsClose(file);
  CloseHandle(holder);
}

TEST(OsFileWin32, FreshFilesReplaceOldOnesAndRenamesGoOver) {
  TempDir dir;
  Put("stale", "left by an interrupted run");
  OsFile file = kNoFile;
  ASSERT_EQ(OsCreateFresh("stale", OsAccess::kReadWrite, file), 0);
  EXPECT_EQ(Contents(file), "");
  ASSERT_EQ(OsWrite(file, "new", 3, 0), 0);
  ASSERT_EQ(OsWrite(file, "!", 1, 3), 0);
  int64_t size = 0;
  EXPECT_EQ(OsSize(file, size), 0);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(Contents(file), "new!");
  size_t got = 1;
  char byte;
  EXPECT_EQ(OsRead(file, &byte, 1, 10, got), 0);  // past the end: nothing, and no failure
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(OsSync(file), 0);
  EXPECT_EQ(OsClose(file), 0);

  Put("target", "an earlier application");
  EXPECT_EQ(OsRename("stale", "target"), 0);
  EXPECT_EQ(ReadString("target"), "new!");
  EXPECT_EQ(OsDelete("stale"), 2);
  EXPECT_EQ(OsDelete("target"), 0);
  EXPECT_EQ(OsCreateFresh("no-such-folder\\file", OsAccess::kWrite, file), 3);
}

}  // namespace
