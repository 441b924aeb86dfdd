#include "runner/program_launch.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "posix/monotonic_clock.h"
#include "runner/runner_signals.h"
#include "runner/system_calls.h"

namespace {

constexpr char kProgramName[] = "qel.exe";

// Copies in pieces, so that the runner does not hold the whole program in memory.
void CopyProgram(const std::string& program, const std::string& target) {
  int in = open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) ThrowErrno("opening " + program);
  int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (out < 0) {
    int saved = errno;
    close(in);
    errno = saved;
    ThrowErrno("creating " + target);
  }
  try {
    char buffer[65536];
    for (;;) {
      ssize_t n = read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowErrno("reading " + program);
      if (n == 0) break;
      WriteAll(out, std::string(buffer, static_cast<size_t>(n)), "writing " + target);
    }
  } catch (...) {
    close(in);
    close(out);
    throw;
  }
  close(in);
  if (close(out) != 0) ThrowErrno("closing " + target);
}

// In the child: the terminal as controlling terminal and standard streams.
void TakeTerminal(const std::string& terminal_path) {
  if (setsid() < 0) _exit(126);
  int fd = open(terminal_path.c_str(), O_RDWR);
  if (fd < 0) _exit(126);
  ioctl(fd, TIOCSCTTY, 0);  // Linux made it controlling at open already; others need this
  if (dup2(fd, STDIN_FILENO) < 0 || dup2(fd, STDOUT_FILENO) < 0 || dup2(fd, STDERR_FILENO) < 0)
    _exit(126);
  if (fd > STDERR_FILENO) close(fd);
}

}  // namespace

std::string ProgramBesideRunner() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) ThrowErrno("finding the runner's own file (use --program PATH)");
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1) + kProgramName;
}

void CheckProgram(const std::string& program) {
  struct stat st;
  if (stat(program.c_str(), &st) != 0) ThrowErrno("the program " + program);
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("the program " + program + " is not a file");
  if (access(program.c_str(), X_OK) != 0) ThrowErrno("the program " + program);
}

void InstallProgram(const std::string& program, const std::string& dir) {
  std::string target = dir + "/" + kProgramName;
  if (link(program.c_str(), target.c_str()) == 0) return;
  CopyProgram(program, target);
}

pid_t StartProgram(const std::string& dir, const std::string& terminal_path, bool lines,
                   bool hang_up_with_runner) {
  pid_t runner = getpid();
  pid_t pid = fork();
  if (pid < 0) ThrowErrno("starting the program");
  if (pid > 0) return pid;
  ResetSignalsForChild();
#if defined(__linux__)
  // Checked after the call: a runner gone before it would not be signalled.
  if (hang_up_with_runner && (prctl(PR_SET_PDEATHSIG, SIGHUP) != 0 || getppid() != runner))
    _exit(126);
#else
  (void)runner;
  (void)hang_up_with_runner;
#endif
  if (!terminal_path.empty()) TakeTerminal(terminal_path);
  if (chdir(dir.c_str()) != 0) _exit(126);
  if (lines)
    execl("./qel.exe", "qel.exe", "--lines", static_cast<char*>(nullptr));
  else
    execl("./qel.exe", "qel.exe", static_cast<char*>(nullptr));
  _exit(127);
}

bool ProgramEnded(pid_t pid, int& wait_status) {
  pid_t done;
  do {
    done = waitpid(pid, &wait_status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done < 0) ThrowErrno("waiting for the program");
  return done != 0;
}

int EndProgram(pid_t pid, long long grace_ms) {
  int wait_status = 0;
  long long deadline = MonotonicMs() + grace_ms;
  while (!ProgramEnded(pid, wait_status)) {
    long long left = deadline - MonotonicMs();
    if (left <= 0) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &wait_status, 0) < 0)
        if (errno != EINTR) ThrowErrno("waiting for the program");
      return wait_status;
    }
    struct pollfd wake = {RunnerWakeFd(), POLLIN, 0};
    poll(&wake, 1, static_cast<int>(left));  // SIGCHLD wakes it at once
    TakeRunnerSignals();
  }
  return wait_status;
}
