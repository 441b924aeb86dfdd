// qel.exe ships as one file: installed into an empty prefix, or unpacked from the release archive
// into a clean directory, it runs from there on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "e2e/tmux_harness.h"
#include "support/files.h"

namespace {

using e2e::TmuxRun;

void Shell(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Title, menu, Esc: exit 0 and nothing left behind but what was shipped.
void RunsOnItsOwn(TmuxRun& run, const std::set<std::string>& shipped) {
  ASSERT_TRUE(run.WaitForText("press any key", 15));
  run.Keys({"Enter"});
  ASSERT_TRUE(run.WaitForText("How to contact with us", 15));
  run.Keys({"Escape"});
  ASSERT_EQ(run.ExitStatus(15), 0);
  std::set<std::string> left = DirectoryNames(run.dir().path());
  for (const char* harness : {"before.txt", "after.txt", "exit.txt", "pid.txt", "tmux.sock"})
    left.erase(harness);
  EXPECT_EQ(left, shipped);
}

// The program, the session runner beside it, and their notes.
const std::set<std::string> kShipped = {"qel.exe", "qel", "README.md", "RUNNING.txt"};

TEST(Install, IntoAnEmptyPrefix) {
  TmuxRun run("TERM=xterm-256color COLORTERM=", 80, 25, [](const std::string& prefix) {
    Shell("cmake --install " + std::string(QEL_BUILD_DIR) + " --prefix " + prefix);
  });
  RunsOnItsOwn(run, kShipped);
}

TEST(Install, FromTheReleaseArchive) {
  TmuxRun run("TERM=xterm-256color COLORTERM=", 80, 25, [](const std::string& directory) {
    std::string staging = directory + "/../" +
                          std::filesystem::path(directory).filename().string() + "-package";
    Shell("cpack -G TGZ --config " + std::string(QEL_BUILD_DIR) + "/CPackConfig.cmake -B " +
          staging);
    Shell("tar xzf " + staging + "/qel-1.0.tar.gz -C " + directory + " --strip-components=1");
    std::filesystem::remove_all(staging);
  });
  RunsOnItsOwn(run, kShipped);
}

}  // namespace
