// A private sshd on a loopback port that runs the qel door (door/ssh/start_private_sshd.sh), and
// visitors that reach it through real `ssh -tt` clients, with their keys scripted and their
// output read. Everything started here is stopped and removed again.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/exec_args.h"
#include "support/files.h"

namespace door {

using ::ReadWholeFile;  // support/files.h

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    names.insert(entry.path().filename().string());
  return names;
}

// A loopback port that was free a moment ago.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no free loopback port");
  close(fd);
  return ntohs(address.sin_port);
}

inline bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// The private sshd. Its spool and state are DIR/spool and DIR/state.
class PrivateSshd {
 public:
  explicit PrivateSshd(const std::vector<std::string>& runner_options = {}) {
    char pattern[] = "/tmp/qel-sshd-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) Launch(runner_options);
    if (pid_ < 0)
      throw std::runtime_error("sshd did not start: " + ReadWholeFile(dir_ + "/sshd.log"));
  }
  ~PrivateSshd() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  void Stop() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  int port() const { return port_; }
  int pid() const { return pid_; }
  const std::string& dir() const { return dir_; }
  std::string spool() const { return dir_ + "/spool"; }
  std::string state() const { return dir_ + "/state"; }
  std::string Log() const { return ReadWholeFile(dir_ + "/sshd.log"); }

  // The spool's applications (index.jsonl left out).
  std::set<std::string> Applications() const {
    std::set<std::string> names = Names(spool());
    names.erase("index.jsonl");
    return names;
  }
  std::set<std::string> Sessions() const { return Names(state() + "/sessions"); }

  // Processes of this door's sessions still alive: runners (their command line names the
  // state) and programs (their working directory is in it). The listening sshd is not one.
  std::vector<int> SessionProcesses() const {
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (struct dirent* entry = readdir(proc)) {
      int pid = atoi(entry->d_name);
      if (pid <= 0 || pid == pid_) continue;
      std::string base = std::string("/proc/") + entry->d_name;
      std::string cmdline = ReadWholeFile(base + "/cmdline");
      std::error_code error;
      std::string cwd = std::filesystem::read_symlink(base + "/cwd", error).string();
      if (cmdline.find(state()) != std::string::npos || cwd.rfind(state(), 0) == 0)
        found.push_back(pid);
    }
    closedir(proc);
    return found;
  }

  // Waits (bounded) until no session process is left; true when none is.
  bool AllSessionsGone(double seconds) const {
    auto start = Clock::now();
    while (!SessionProcesses().empty()) {
      if (SecondsSince(start) > seconds) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

 private:
  void Launch(const std::vector<std::string>& runner_options) {
    port_ = FreePort();
    std::vector<std::string> args = {
        std::string(QEL_SOURCE_DIR) + "/door/ssh/start_private_sshd.sh", dir_,
        std::to_string(port_), "--end-wait", "0"};  // its visitors end without a last key
    args.insert(args.end(), runner_options.begin(), runner_options.end());
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      int log = open((dir_ + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
      setenv("QEL_RUNNER", (std::string(QEL_BUILD_DIR) + "/qel").c_str(), 1);
      ExecArgs(args);
    }
    auto start = Clock::now();
    while (SecondsSince(start) < 15) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) return;  // it ended: the port may be taken
      if (Accepts(port_)) {
        pid_ = pid;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
  }

  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// What a terminal shows of `bytes`, roughly: escape sequences removed, text kept, and a blank
// where the cursor was moved (the renderer skips blank cells that way).
inline std::string VisibleText(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') {
      text += bytes[i];
      continue;
    }
    if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
      if (i < bytes.size() && (bytes[i] == 'H' || bytes[i] == 'C' || bytes[i] == 'G')) text += ' ';
    } else {
      ++i;  // a two-byte escape
    }
  }
  return text;
}

// One visitor: an `ssh -tt` client (or, with tty false, `ssh -T`) whose keys are written to
// its standard input and whose output is collected.
class Visitor {
 public:
  Visitor(const PrivateSshd& sshd, const std::string& term = "xterm-256color", bool tty = true,
          const char* colorterm = nullptr) {
    signal(SIGPIPE, SIG_IGN);  // a client that is gone shows as a failed Send, not a dead test
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args = {"ssh",
                                     tty ? "-tt" : "-T",
                                     "-F",
                                     "/dev/null",
                                     "-p",
                                     std::to_string(sshd.port()),
                                     "-i",
                                     sshd.dir() + "/client_key",
                                     "-o",
                                     "UserKnownHostsFile=" + sshd.dir() + "/known_hosts",
                                     "-o",
                                     "StrictHostKeyChecking=yes",
                                     "-o",
                                     "BatchMode=yes",
                                     "-o",
                                     "IdentitiesOnly=yes",
                                     "-o",
                                     "LogLevel=ERROR",
                                     "-o",
                                     "ConnectTimeout=60",
                                     "-o",
                                     "SendEnv=COLORTERM",
                                     UserName() + "@127.0.0.1"};
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      setenv("TERM", term.c_str(), 1);
      colorterm ? setenv("COLORTERM", colorterm, 1) : unsetenv("COLORTERM");
      ExecArgs(args, true);
    }
    close(in[0]);
    close(out[1]);
    keys_ = in[1];
    output_fd_ = out[0];
    fcntl(output_fd_, F_SETFL, fcntl(output_fd_, F_GETFL) | O_NONBLOCK);
  }
  ~Visitor() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
    }
    if (keys_ >= 0) close(keys_);
    if (output_fd_ >= 0) close(output_fd_);
  }
  Visitor(const Visitor&) = delete;
  Visitor& operator=(const Visitor&) = delete;

  // The account the private sshd lets in: this process's own (USER may be unset in CI).
  static std::string UserName() {
    struct passwd* entry = getpwuid(geteuid());
    if (!entry) throw std::runtime_error("this user has no account name");
    return entry->pw_name;
  }

  void Send(const std::string& keys) {
    if (write(keys_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("the ssh client took no keys");
  }

  // Takes what the client has written; false once its output has ended.
  bool Take() {
    char buffer[65536];
    for (;;) {
      ssize_t n = read(output_fd_, buffer, sizeof buffer);
      if (n > 0) {
        output_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
      ended_ = true;
      return false;
    }
  }

  bool Shows(const std::string& text) const {
    return VisibleText(output_).find(text) != std::string::npos;
  }

  // Reads until `text` is on the screen; false after `seconds` or at the end of the output.
  bool WaitFor(const std::string& text, double seconds) {
    auto start = Clock::now();
    while (!Shows(text)) {
      if (ended_ || SecondsSince(start) > seconds) return false;
      struct pollfd fd = {output_fd_, POLLIN, 0};
      poll(&fd, 1, 100);
      Take();
    }
    return true;
  }

  // Reads to the end and returns the client's exit status (the door's, through ssh); -1 when it
  // has not ended within `seconds`.
  int Finish(double seconds) {
    auto start = Clock::now();
    while (!ended_ && SecondsSince(start) < seconds) {
      struct pollfd fd = {output_fd_, POLLIN, 0};
      poll(&fd, 1, 100);
      Take();
    }
    return Reap(seconds - SecondsSince(start));
  }

  int Reap(double seconds) {
    auto start = Clock::now();
    int status = 0;
    for (;;) {
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (SecondsSince(start) > seconds) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void Kill(int signal) { kill(pid_, signal); }
  int output_fd() const { return output_fd_; }
  bool ended() const { return ended_; }
  const std::string& output() const { return output_; }
  std::string Screen() const { return VisibleText(output_); }

 private:
  pid_t pid_ = -1;
  int keys_ = -1;
  int output_fd_ = -1;
  std::string output_;
  bool ended_ = false;
};

}  // namespace door
