#include "runner/notify_queue.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "runner/notify_command.h"
#include "runner/runner_log.h"
#include "runner/runner_signals.h"
#include "runner/session_record.h"
#include "runner/state_dir.h"
#include "runner/system_calls.h"

namespace {

constexpr char kPendingSuffix[] = ".pending";

// Where a record goes once its notifier has succeeded (NAME.pending, unchanged): kept while its
// session's directory is there, since a runner killed between writing the record and removing
// the application from the session directory leaves the application to be delivered again,
// and that delivery must not notify a second time.
std::string NotifiedDir(const std::string& state) {
  return state + "/notified";
}

bool Exists(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return true;
  if (errno != ENOENT) ThrowErrno("examining " + path);
  return false;
}

// Moves a record whose notifier succeeded to the notified ones.
void MarkNotified(const std::string& state, const std::string& name) {
  std::string from = NotifyDir(state) + "/" + name, dir = NotifiedDir(state);
  EnsurePrivateDir(dir);
  if (rename(from.c_str(), (dir + "/" + name).c_str()) != 0) ThrowErrno("moving " + from);
  FsyncDirectory(dir);
  FsyncDirectory(NotifyDir(state));
}

std::string EncodeVariables(const std::vector<std::string>& variables) {
  std::string text;
  for (const std::string& v : variables) {
    size_t equals = v.find('=');
    AppendRecordLine(text, v.substr(0, equals).c_str(), v.substr(equals + 1));
  }
  return text;
}

// False for a record that is torn or malformed.
bool DecodeVariables(std::string_view text, std::vector<std::string>& variables) {
  while (!text.empty()) {
    size_t end = text.find('\n'), equals = text.find('=');
    if (end == std::string_view::npos || equals > end) return false;
    std::string value;
    if (!DecodeRecordValue(text.substr(equals + 1, end - equals - 1), value)) return false;
    variables.push_back(std::string(text.substr(0, equals)) + "=" + value);
    text.remove_prefix(end + 1);
  }
  return true;
}

std::string ValueOf(const std::vector<std::string>& variables, const std::string& name) {
  for (const std::string& v : variables)
    if (v.compare(0, name.size() + 1, name + "=") == 0) return v.substr(name.size() + 1);
  return "";
}

std::vector<std::string> AllPending(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    std::string name = entry.path().filename().string();
    size_t n = sizeof kPendingSuffix - 1;
    if (name.size() > n && name[0] != '.' && name.compare(name.size() - n, n, kPendingSuffix) == 0)
      names.push_back(name);
  }
  if (error) throw std::runtime_error("listing " + dir + ": " + error.message());
  std::sort(names.begin(), names.end());  // spool names begin with the time: oldest first
  return names;
}

// Opens and locks a record; -1 when another runner holds it or it is done already (the name
// no longer leads to the file that was locked).
int Claim(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return -1;
    ThrowErrno("opening " + path);
  }
  struct stat held, named;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &held) != 0 ||
      lstat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev) {
    close(fd);
    return -1;
  }
  return fd;
}

// Size of the notifiers' output file so far (0 when there is none yet).
off_t OutputSize(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// The last lines (at most kShownOutput bytes) a notifier wrote after `from`, joined by " / ", for
// the line that tells of its failure; "" when it wrote nothing.
std::string OutputSince(const std::string& path, off_t from) {
  constexpr off_t kShownOutput = 400;
  off_t size = OutputSize(path);
  if (size <= from) return "";
  off_t start = std::max(from, size - kShownOutput);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "";
  std::string text(static_cast<size_t>(size - start), '\0');
  ssize_t n = pread(fd, text.data(), text.size(), start);
  close(fd);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  std::string shown;
  for (char c : text) shown += c == '\n' ? '/' : c;
  while (!shown.empty() && shown.back() == '/') shown.pop_back();
  size_t pos = 0;
  while ((pos = shown.find('/', pos)) != std::string::npos) {
    shown.replace(pos, 1, " / ");
    pos += 3;
  }
  return shown;
}

void RemoveRecord(const std::string& dir, const std::string& name) {
  if (unlink((dir + "/" + name).c_str()) != 0) ThrowErrno("removing " + dir + "/" + name);
  FsyncDirectory(dir);
}

// Runs one claimed record; "" when it is done (sent, or its file is no longer in the spool).
std::string RunClaimed(const std::string& state, const std::vector<std::string>& command,
                       const std::string& name) {
  std::string dir = NotifyDir(state), path = dir + "/" + name;
  if (Exists(NotifiedDir(state) + "/" + name)) {  // recorded again by a delivery finished late
    RemoveRecord(dir, name);
    return "";
  }
  std::vector<std::string> variables;
  if (!DecodeVariables(ReadWholeFile(path), variables) || ValueOf(variables, "QEL_FILE").empty())
    return "the record " + path + " is damaged; it is left there";
  std::string file = ValueOf(variables, "QEL_FILE");
  struct stat st;
  if (lstat(file.c_str(), &st) != 0 && errno == ENOENT) {
    Log(state, "not notified: " + file + " is no longer in the spool");
    RemoveRecord(dir, name);
    return "";
  }
  std::string output = state + "/notify.log";
  off_t before = OutputSize(output);
  std::string failure =
      RunNotifier(command, file, NotifyEnvironment(variables), output, kNotifierSeconds);
  if (!failure.empty()) {
    std::string said = OutputSince(output, before);
    return "the notifier for " + file + " failed: " + failure + (said.empty() ? "" : ": " + said);
  }
  MarkNotified(state, name);
  Log(state, "notified: " + file, LogLevel::kNotice);
  return "";
}

// Removes the notified records whose session directory has gone: nothing can deliver their
// applications again. Returns what went wrong, '' when nothing did.
std::string ForgetFinishedSessions(const std::string& state) {
  std::string dir = NotifiedDir(state);
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    names.push_back(entry.path().filename().string());
  if (error)
    return error == std::errc::no_such_file_or_directory
               ? ""
               : "listing " + dir + ": " + error.message();
  try {
    for (const std::string& name : names) {
      std::vector<std::string> variables;
      std::string path = dir + "/" + name;
      if (!DecodeVariables(ReadWholeFile(path), variables)) continue;  // never torn: renamed whole
      std::string session = ValueOf(variables, "QEL_SESSION");
      if (session.empty() || session.find('/') != std::string::npos ||
          Exists(SessionsDir(state) + "/" + session))
        continue;
      if (unlink(path.c_str()) != 0 && errno != ENOENT) ThrowErrno("removing " + path);
    }
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

std::string NotifyDir(const std::string& state) {
  return state + "/notify";
}

std::string RecordPendingNotification(const std::string& state, const std::string& spool,
                                      const IndexEntry& entry) {
  std::string dir = NotifyDir(state);
  EnsurePrivateDir(dir);
  std::string name = entry.file + kPendingSuffix;
  if (Exists(NotifiedDir(state) + "/" + name)) return name;  // its notifier has run already
  ReplaceFileDurably(dir, name, "." + name + ".tmp",
                     EncodeVariables(NotifyVariables(entry, spool)));
  return name;
}

NotifyReport RunPendingNotifications(const std::string& state,
                                     const std::vector<std::string>& command,
                                     const std::vector<std::string>& names) {
  NotifyReport report;
  std::string dir = NotifyDir(state);
  std::vector<std::string> todo = names;
  if (names.empty()) {
    std::string failure = ForgetFinishedSessions(state);
    if (!failure.empty()) {
      Log(state, failure, LogLevel::kWarning);
      report.failures.push_back(failure);
    }
  }
  try {
    if (todo.empty()) todo = AllPending(dir);
  } catch (const std::runtime_error& e) {
    if (std::filesystem::exists(dir)) report.failures.push_back(e.what());
    return report;  // no directory: nothing was ever left pending
  }
  for (const std::string& name : todo) {
    std::string failure;
    try {
      int fd = Claim(dir + "/" + name);
      if (fd < 0) continue;
      try {
        failure = RunClaimed(state, command, name);
      } catch (const std::runtime_error& e) {
        failure = e.what();
      }
      close(fd);  // the lock goes with it
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
    if (failure.empty()) {
      ++report.sent;
    } else {
      // A notifier that cannot be run at all needs the operator; anything else may pass.
      bool missing = failure.find("was not found (exit status 127)") != std::string::npos;
      Log(state, failure + "; tried again later", missing ? LogLevel::kError : LogLevel::kWarning);
      report.failures.push_back(failure);
    }
  }
  return report;
}

void RunPendingNotificationsDetached(const std::string& state,
                                     const std::vector<std::string>& command,
                                     const std::vector<std::string>& names) {
  fflush(nullptr);
  // The end of the first child must not reach the runner's own SIGCHLD handler, which would take
  // it for the end of the program: SIGCHLD stays blocked until its signal is taken away again.
  sigset_t child_signal, old_mask;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  if (sigprocmask(SIG_BLOCK, &child_signal, &old_mask) != 0) ThrowErrno("blocking SIGCHLD");
  pid_t child = fork();
  if (child < 0) {
    int saved = errno;
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    errno = saved;
    ThrowErrno("starting the notifier's process");
  }
  if (child == 0) {
    // The first child leaves the runner's session and ends at once; its child, which no session
    // leader's hang-up reaches, does the work and is reaped by init.
    if (setsid() < 0) _exit(1);
    pid_t worker = fork();
    if (worker != 0) _exit(worker < 0 ? 1 : 0);
    ResetSignalsForChild();
    int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 ||
        dup2(null, STDERR_FILENO) < 0)
      _exit(1);
    // Slots, session locks, terminals: nothing the runner held may be kept alive by the worker.
    // The system log's socket goes too, and syslog opens it again when it needs it.
    closelog();
    if (close_range(3, ~0U, 0) != 0)
      for (int fd = 3; fd < 1024; ++fd) close(fd);
    RunPendingNotifications(state, command, names);
    _exit(0);
  }
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  int wait_error = errno;
  struct timespec now = {0, 0};
  while (sigtimedwait(&child_signal, nullptr, &now) == SIGCHLD) {
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  errno = wait_error;
  if (waited < 0) ThrowErrno("waiting for the notifier's process");
  if (StatusOfWait(status) != 0)
    throw std::runtime_error("the notifier's process could not be started");
}
