// A client that sends keys without end (a paste of megabytes, a hostile SSH client): the real
// program on a pseudo-terminal takes them as fast as they come and keeps a bounded type-ahead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

// The highest resident memory of `pid` so far (VmHWM), in KiB; -1 when unreadable.
long PeakRssKb(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (kb < 0 && std::fgets(line, sizeof line, f)) std::sscanf(line, "VmHWM: %ld kB", &kb);
  std::fclose(f);
  return kb;
}

// Moves bytes both ways until `until` says stop or `seconds` pass: output is read and dropped,
// `keys` written from `sent` on as fast as the terminal takes them.
template <typename Until>
bool Pump(int master, const std::string& keys, size_t& sent, double seconds, Until until) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string output;
  while (!until(output)) {
    if (std::chrono::steady_clock::now() > end) return false;
    struct pollfd fd = {master, static_cast<short>(POLLIN | (sent < keys.size() ? POLLOUT : 0)), 0};
    if (poll(&fd, 1, 50) < 0) return false;
    if (fd.revents & (POLLIN | POLLHUP)) {
      char buffer[65536];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return until(output);  // the program has gone
      output.append(buffer, static_cast<size_t>(n));
      if (output.size() > (1 << 20)) output.erase(0, output.size() - 4096);
    }
    if ((fd.revents & POLLOUT) && sent < keys.size()) {
      ssize_t n = write(master, keys.data() + sent, std::min<size_t>(keys.size() - sent, 65536));
      if (n > 0) sent += static_cast<size_t>(n);
    }
  }
  return true;
}

TEST(KeyFlood, SixtyFourMegabytesOfKeysIntoABoxCostNoMemory) {
  TempDir dir;
  std::filesystem::copy_file(std::string(QEL_BUILD_DIR) + "/qel.exe", dir.path() + "/qel.exe");
  struct winsize size = {25, 80, 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    execl("./qel.exe", "./qel.exe", static_cast<char*>(nullptr));
    _exit(127);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  size_t sent = 0;
  std::string none;
  // The title, the menu, then the application form's first box, where each letter takes its
  // 400 ms to brighten in: the keys of a flood wait their turn.
  ASSERT_TRUE(Pump(master, none, sent, 20,
                   [](const std::string& out) { return out.find("press") != std::string::npos; }));
  std::string enter = "\r";
  sent = 0;
  ASSERT_TRUE(Pump(master, enter, sent, 20, [](const std::string& out) {
    return out.find("main menu") != std::string::npos;
  }));
  std::string to_form = "\x1b[B\x1b[B\r";
  sent = 0;
  Pump(master, to_form, sent, 4, [](const std::string&) { return false; });
  long before = PeakRssKb(pid);
  ASSERT_GT(before, 0);

  std::string flood(64 << 20, 'x');
  sent = 0;
  Pump(master, flood, sent, 120, [&](const std::string&) { return sent == flood.size(); });
  EXPECT_EQ(sent, flood.size()) << "the program stopped taking keys";
  long after = PeakRssKb(pid);
  std::printf("peak memory %ld kB before, %ld kB after %zu bytes of keys\n", before, after, sent);
  EXPECT_LT(after - before, 8 * 1024)
      << "peak memory " << before << " kB before the flood, " << after << " kB after";

  // Told to end, it ends at once, as without the flood.
  kill(pid, SIGTERM);
  Pump(master, none, sent, 10, [](const std::string&) { return false; });
  int status = 0;
  pid_t reaped = waitpid(pid, &status, WNOHANG);
  if (reaped != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_EQ(reaped, pid) << "SIGTERM after the flood did not end the program";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143);
  close(master);
}

}  // namespace
