#include "runner/notify_command.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "posix/monotonic_clock.h"
#include "posix/unique_fd.h"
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
// signals, input from /dev/null, output to the pipe `out` the runner copies to the log; then exec.
[[noreturn]] void ExecNotifier(const std::vector<std::string>& words, const std::string& argument,
                               const std::vector<std::string>& environment, int out) {
  setpgid(0, 0);
  ResetSignalsForChild();
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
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

// The notifier's output on its way to the log: the first kNotifierOutputMost bytes of a run are
// kept, the rest read and counted (so that the notifier never waits on its writes), and a log
// grown past kNotifyLogMost is moved to LOG.1 before a run adds to it. However much notifiers
// write, the log and its one older copy stay bounded.
class OutputCopy {
 public:
  explicit OutputCopy(const std::string& path) : path_(path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && info.st_size > kNotifyLogMost &&
        rename(path.c_str(), (path + ".1").c_str()) != 0 && errno != ENOENT)
      ThrowErrno("moving " + path + " aside");
    log_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (log_ < 0) ThrowErrno("opening " + path);
  }
  ~OutputCopy() { close(log_); }

  // Takes what the pipe `fd` holds now; false at its end.
  bool Take(int fd) {
    char buffer[16384];
    for (;;) {
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (got <= 0) return false;
      size_t keep = std::min(static_cast<size_t>(got), kNotifierOutputMost - kept_);
      if (keep > 0) Append(buffer, keep);
      kept_ += keep;
      left_out_ += static_cast<size_t>(got) - keep;
    }
  }

  void Finish() {
    if (left_out_ == 0) return;
    std::string note =
        "\n[qel: " + std::to_string(left_out_) + " more bytes of the notifier's output left out]\n";
    Append(note.data(), note.size());
  }

 private:
  void Append(const char* bytes, size_t size) {
    if (write(log_, bytes, size) != static_cast<ssize_t>(size)) ThrowErrno("writing " + path_);
  }

  std::string path_;
  int log_ = -1;
  size_t kept_ = 0, left_out_ = 0;
};

// Waits for `pid` until `seconds` have passed, copying its output meanwhile and woken by SIGCHLD
// (blocked but for the wait) or output; false at the limit. Output still coming from what the
// notifier left running once it has ended is taken as far as it is there.
bool WaitWithin(pid_t pid, int seconds, int output, OutputCopy& copy, const sigset_t& unblocked,
                int& status) {
  long long deadline = MonotonicMs() + seconds * 1000LL;
  bool open = true;
  for (;;) {
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended < 0 && errno != EINTR) ThrowErrno("waiting for the notifier");
    if (ended == pid) {
      if (open) copy.Take(output);
      return true;
    }
    long long left = deadline - MonotonicMs();
    if (left <= 0) return false;
    struct timespec wait = {static_cast<time_t>(left / 1000), (left % 1000) * 1000000};
    struct pollfd readable = {output, POLLIN, 0};
    int ready = ppoll(&readable, open ? 1 : 0, &wait, &unblocked);
    if (ready < 0 && errno != EINTR) ThrowErrno("waiting for the notifier");
    if (ready > 0) open = copy.Take(output);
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
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) ThrowErrno("making the notifier's output pipe");
  UniqueFd output(pipe_ends[0]), input(pipe_ends[1]);
  if (fcntl(output.Get(), F_SETFL, O_NONBLOCK) != 0) ThrowErrno("setting up the notifier's pipe");
  OutputCopy copy(output_path);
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
  if (pid == 0) ExecNotifier(words, argument, environment, input.Get());
  setpgid(pid, pid);
  input.Reset();  // the pipe ends once the notifier and what it started let go of it
  sigset_t unblocked = old_mask;
  sigdelset(&unblocked, SIGCHLD);
  int status = 0;
  bool ended = WaitWithin(pid, seconds, output.Get(), copy, unblocked, status);
  if (!ended) {
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  copy.Finish();
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGCHLD, &old_action, nullptr);
  if (!ended) return "it took longer than " + std::to_string(seconds) + " seconds";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    return words[0] + " was not found (exit status 127)";
  if (WIFSIGNALED(status)) return std::string("it was killed by ") + strsignal(WTERMSIG(status));
  return "it ended with exit status " + std::to_string(StatusOfWait(status));
}
