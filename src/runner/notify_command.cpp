#include "runner/notify_command.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "posix/monotonic_clock.h"
#include "runner/program_launch.h"
#include "runner/runner_signals.h"
#include "runner/session_names.h"
#include "runner/system_calls.h"

extern char** environ;

namespace {

bool KeptFromVisitor(const std::string& variable) {
  std::string name = variable.substr(0, variable.find('='));
  return name != "TERM" && name != "COLORTERM" && name.rfind("SSH_", 0) != 0 &&
         name.rfind("QEL_", 0) != 0;
}

// A bare name is looked for beside the runner first (where qel-notify-mail is installed), then
// in PATH by exec itself.
std::string ProgramPath(const std::string& word) {
  if (word.find('/') != std::string::npos) return word;
  std::string beside = ProgramBesideRunner();
  beside = beside.substr(0, beside.find_last_of('/') + 1) + word;
  return access(beside.c_str(), X_OK) == 0 ? beside : word;
}

// In the child: its own process group (so that a timeout ends what it started too), default
// signals, input from /dev/null, output to the notifier's log; then exec.
[[noreturn]] void ExecNotifier(const std::vector<std::string>& words, const std::string& argument,
                               const std::vector<std::string>& environment,
                               const std::string& output_path) {
  setpgid(0, 0);
  ResetSignalsForChild();
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = open(output_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
      dup2(out, STDERR_FILENO) < 0)
    _exit(126);
  std::string program = ProgramPath(words[0]);
  std::vector<char*> argv, envp;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execvpe(program.c_str(), argv.data(), envp.data());
  _exit(errno == ENOENT ? 127 : 126);
}

void NoteChild(int) {}

// Waits for `pid` until `seconds` have passed, sleeping on SIGCHLD in between; false at the limit.
bool WaitWithin(pid_t pid, int seconds, int& status) {
  long long deadline = MonotonicMs() + seconds * 1000LL;
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  for (;;) {
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return true;
    if (ended < 0 && errno != EINTR) ThrowErrno("waiting for the notifier");
    long long left = deadline - MonotonicMs();
    if (left <= 0) return false;
    struct timespec wait = {static_cast<time_t>(left / 1000), (left % 1000) * 1000000};
    sigtimedwait(&child, nullptr, &wait);
  }
}

}  // namespace

bool SplitNotifyCommand(const std::string& text, std::vector<std::string>& words,
                        std::string& error) {
  words.clear();
  std::string word;
  for (char c : text + ' ') {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (words.empty()) error = "--notify needs a program";
  return !words.empty();
}

std::vector<std::string> NotifyVariables(const IndexEntry& entry, const std::string& spool) {
  std::vector<std::string> v = {"QEL_FILE=" + spool + "/" + entry.file,
                                "QEL_SPOOL=" + spool,
                                "QEL_NAME=" + entry.file,
                                "QEL_TAG=" + entry.tag,
                                "QEL_SESSION=" + entry.session,
                                "QEL_START=" + IsoUtc(entry.start),
                                "QEL_RECOVERED=" + std::string(entry.recovered ? "1" : "0")};
  if (entry.end) v.push_back("QEL_END=" + IsoUtc(*entry.end));
  if (entry.remote) v.push_back("QEL_REMOTE=" + *entry.remote);
  if (entry.term) v.push_back("QEL_TERM=" + *entry.term);
  if (entry.exit_status) v.push_back("QEL_EXIT_STATUS=" + std::to_string(*entry.exit_status));
  std::string line = IndexLine(entry);
  v.push_back("QEL_INDEX_LINE=" + line.substr(0, line.size() - 1));
  // An environment string ends at its first NUL byte: outside text may not cut a field short
  // into another one, so such a value is left out instead.
  std::vector<std::string> kept;
  for (const std::string& s : v)
    if (s.find('\0') == std::string::npos) kept.push_back(s);
  return kept;
}

std::vector<std::string> NotifyEnvironment(const std::vector<std::string>& variables) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    if (KeptFromVisitor(*e)) environment.push_back(*e);
  environment.insert(environment.end(), variables.begin(), variables.end());
  return environment;
}

std::string RunNotifier(const std::vector<std::string>& words, const std::string& argument,
                        const std::vector<std::string>& environment, const std::string& output_path,
                        int seconds) {
  struct sigaction note = {}, old_action;
  note.sa_handler = NoteChild;
  sigemptyset(&note.sa_mask);
  sigset_t child, old_mask;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  // SIGCHLD stays blocked from before the fork, so its arrival cannot slip past the wait.
  if (sigaction(SIGCHLD, &note, &old_action) != 0 || sigprocmask(SIG_BLOCK, &child, &old_mask))
    ThrowErrno("preparing to wait for the notifier");
  pid_t pid = fork();
  if (pid < 0) ThrowErrno("starting the notifier");
  if (pid == 0) ExecNotifier(words, argument, environment, output_path);
  setpgid(pid, pid);
  int status = 0;
  bool ended = WaitWithin(pid, seconds, status);
  if (!ended) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGCHLD, &old_action, nullptr);
  if (!ended) return "it took longer than " + std::to_string(seconds) + " seconds";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    return words[0] + " was not found (exit status 127)";
  if (WIFSIGNALED(status)) return std::string("it was killed by ") + strsignal(WTERMSIG(status));
  return "it ended with exit status " + std::to_string(StatusOfWait(status));
}
