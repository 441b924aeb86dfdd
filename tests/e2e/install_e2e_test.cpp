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

// The program, the session runner with its mail notifier, the SSH door's PROXY receiver and the
// telnet door beside it, their notes and the README's pictures.
const std::set<std::string> kShipped = {
    "qel.exe",    "qel",       "qel-notify-mail", "qel-proxy-receiver",
    "qel-telnet", "README.md", "RUNNING.txt",     "docs"};

// Every picture the README links to is shipped at the path it is linked by.
void ExpectTheReadmePictures(const std::string& directory) {
  std::string readme = ReadString(directory + "/README.md");
  int pictures = 0;
  for (size_t at = readme.find("]("); at != std::string::npos; at = readme.find("](", at + 2)) {
    size_t end = readme.find(')', at);
    std::string target = readme.substr(at + 2, end - at - 2);
    if (target.size() < 4 || target.substr(target.size() - 4) != ".png") continue;
    ++pictures;
    EXPECT_TRUE(std::filesystem::is_regular_file(directory + "/" + target)) << target;
  }
  EXPECT_GT(pictures, 0);
}

// A release build: no debug information in the shipped program.
void ExpectNoDebugInformation(const std::string& exe) {
  EXPECT_EQ(ReadString(exe).find(".debug_info"), std::string::npos) << exe;
}

TEST(Install, IntoAnEmptyPrefix) {
  TmuxRun run("TERM=xterm-256color COLORTERM=", 80, 25, [](const std::string& prefix) {
    Shell("cmake --install " + std::string(QEL_BUILD_DIR) + " --prefix " + prefix);
  });
  ExpectTheReadmePictures(run.dir().path());
  ExpectNoDebugInformation(run.dir().path() + "/qel.exe");
  RunsOnItsOwn(run, kShipped);
}

// Without --prefix the program directory is a qel directory of its own under the default prefix.
TEST(Install, WithoutAPrefixIntoADirectoryOfItsOwn) {
  e2e::ProgramDirectory destdir([](const std::string&) {});
  std::string cache = ReadString(std::string(QEL_BUILD_DIR) + "/CMakeCache.txt");
  const std::string key = "CMAKE_INSTALL_PREFIX:PATH=";
  size_t at = cache.find(key);
  ASSERT_NE(at, std::string::npos);
  std::string prefix = cache.substr(at + key.size(), cache.find('\n', at) - at - key.size());
  EXPECT_EQ(std::filesystem::path(prefix).filename(), "qel") << prefix;
  Shell("DESTDIR=" + destdir.path() + " cmake --install " + std::string(QEL_BUILD_DIR));
  EXPECT_TRUE(std::filesystem::is_regular_file(destdir.path() + prefix + "/qel.exe"));
}

TEST(Install, FromTheReleaseArchive) {
  TmuxRun run("TERM=xterm-256color COLORTERM=", 80, 25, [](const std::string& directory) {
    std::string staging =
        directory + "/../" + std::filesystem::path(directory).filename().string() + "-package";
    Shell("cpack -G TGZ --config " + std::string(QEL_BUILD_DIR) + "/CPackConfig.cmake -B " +
          staging);
    Shell("tar xzf " + staging + "/qel-1.0.tar.gz -C " + directory + " --strip-components=1");
    std::filesystem::remove_all(staging);
  });
  ExpectTheReadmePictures(run.dir().path());
  RunsOnItsOwn(run, kShipped);
}

}  // namespace
