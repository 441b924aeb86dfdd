// Runs part of a test in a child process, for the cases that change the process itself: a file
// size limit (a full disk without root mounts), or root's rights given up so that a read-only
// file or directory refuses as it would refuse an ordinary user.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/headless_console.h"

struct ChildLimits {
  bool as_ordinary_user = false;  // as root: setgid/setuid to nobody (65534)
  long file_size_limit = -1;      // bytes any file may grow to (RLIMIT_FSIZE); -1 none
};

struct ChildOutcome {
  int exit_code = -1;  // the ProgramExit's code; 97-99 when the child could not be set up
  std::string report;  // the ProgramExit's report
};

// Runs `body` in a forked child on a fresh headless console, after applying `limits`; the
// program's end (a ProgramExit) is handed back. A body that returns gives exit code 0.
inline ChildOutcome RunInChild(const ChildLimits& limits,
                               const std::function<void(HeadlessConsole&)>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (limits.as_ordinary_user && ::geteuid() == 0 &&
        (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(99);
    if (limits.file_size_limit >= 0) {
      // Without SIGXFSZ ignored the write would kill the child instead of failing with EFBIG.
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {static_cast<rlim_t>(limits.file_size_limit),
                             static_cast<rlim_t>(limits.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(98);
    }
    int code = 0;
    std::string report;
    try {
      HeadlessConsole console;
      body(console);
    } catch (const ProgramExit& e) {
      code = e.exit_code;
      report = e.report;
    } catch (...) {
      ::_exit(97);
    }
    ssize_t written = ::write(pipe_fds[1], report.data(), report.size());
    ::_exit(written == static_cast<ssize_t>(report.size()) ? code : 97);
  }
  ::close(pipe_fds[1]);
  ChildOutcome outcome;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    outcome.report.append(buffer, static_cast<size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status))
    outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}
