// The state directory: private session directories and which sessions count as left behind.
#include "runner/state_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/system_calls.h"
#include "runner_fixture.h"
#include "support/temp_dir.h"

namespace {

using runner_test::InChild;

TEST(StateDir, SessionDirectoriesArePrivateAndUnique) {
  TempDir root;
  std::string state = root.path() + "/deep/er/qel";
  PrepareStateDir(state);
  SessionDir a = CreateSessionDir(state), b = CreateSessionDir(state);
  EXPECT_NE(a.id, b.id);
  struct stat st;
  ASSERT_EQ(stat(a.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(state.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  RemoveSessionDir(a);
  RemoveSessionDir(b);
  EXPECT_FALSE(std::filesystem::exists(a.path));
}

TEST(StateDir, AStateThatIsALinkIsRefused) {
  TempDir root;
  std::filesystem::create_directory(root.path() + "/elsewhere");
  std::filesystem::create_directory_symlink(root.path() + "/elsewhere", root.path() + "/state");
  EXPECT_THROW(PrepareStateDir(root.path() + "/state"), std::runtime_error);
  runner_test::WriteText(root.path() + "/file", "x");
  EXPECT_THROW(PrepareStateDir(root.path() + "/file"), std::runtime_error);
}

TEST(StateDir, OnlySessionsWhoseProcessesAreGoneAreClaimed) {
  TempDir root;
  std::string state = root.path() + "/state";
  PrepareStateDir(state);
  SessionDir live = CreateSessionDir(state);  // this process is its runner
  SessionDir left = CreateSessionDir(state);
  ReleaseSessionDir(left);
  std::filesystem::create_directory(state + "/sessions/.hidden");

  // Claimed from another process, as a later runner would.
  int result = InChild(
      [&] {
        std::vector<SessionDir> claimed = ClaimLeftSessions(state);
        if (claimed.size() != 1 || claimed[0].id != left.id) return 1;
        // A second claimer meanwhile finds nothing: the first holds the lock.
        return InChild([&] { return ClaimLeftSessions(state).empty() ? 0 : 1; }, false);
      },
      false);
  EXPECT_EQ(result, 0);
  RemoveSessionDir(live);
}

}  // namespace
