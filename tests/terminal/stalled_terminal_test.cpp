// The real program on a terminal that takes nothing: it never reads the program's output nor
// answers its requests (a paused pane, a stalled SSH link). The program's writes must never hold
// it: SIGTERM and SIGHUP end it at once, with their exit statuses, however full the terminal is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/clock_ms.h"
#include "support/pty_program.h"

namespace {

// The exit status of `pid` once it has ended, or -1 when it is still running after `ms`.
int StatusWithin(pid_t pid, double ms) {
  double end = NowMs() + ms;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    if (NowMs() >= end) return -1;
    struct timespec pause = {0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
}

TEST(StalledTerminal, SignalsEndTheProgramWhileItsOutputWaits) {
  struct Case {
    int signal, status;
  } cases[] = {{SIGTERM, 143}, {SIGHUP, 129}};
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/qel-stalled-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  fs::copy_file(fs::path(QEL_BUILD_DIR) / "qel.exe", dir / "qel.exe");
  for (const Case& c : cases) {
    int master = -1;
    pid_t pid = StartInPty(dir.string(), master);
    ASSERT_GE(pid, 0);
    // The title and its fade-in are far more than the terminal's buffer holds.
    EXPECT_EQ(StatusWithin(pid, 4000), -1) << "the program ended by itself";
    ASSERT_EQ(kill(pid, c.signal), 0);
    int status = StatusWithin(pid, 2500);
    if (status == -1) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    EXPECT_EQ(status, c.status) << "signal " << c.signal;
    close(master);
  }
  std::error_code error;
  fs::remove_all(dir, error);
  EXPECT_FALSE(error) << error.message();
}

}  // namespace
