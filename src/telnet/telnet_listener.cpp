#include "telnet/telnet_listener.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "posix/listening_socket.h"
#include "posix/signal_notes.h"
#include "posix/unique_fd.h"

extern char** environ;

namespace {

constexpr unsigned kChildEnded = 1, kStop = 2;
constexpr SignalNote kNoted[] = {
    {SIGCHLD, kChildEnded}, {SIGHUP, kStop}, {SIGTERM, kStop}, {SIGINT, kStop}};
constexpr char kFullLine[] = "qel: the door is full; please try again in a few minutes.\r\n";
constexpr int kRetryAcceptMs = 100;  // after EMFILE and the like: the next try

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + strerror(errno));
}

// The arguments of one connection's process: this program with --inetd and the same session.
std::vector<std::string> ConnectionArgs(const TelnetOptions& options, const char* self) {
  std::vector<std::string> args = {self, "--inetd", "--charset",
                                   options.charset == TelnetCharset::kCp437  ? "cp437"
                                   : options.charset == TelnetCharset::kUtf8 ? "utf-8"
                                                                             : "auto",
                                   "--"};
  args.insert(args.end(), options.command.begin(), options.command.end());
  return args;
}

// Starts the process for `connection` with it as standard input; -1 when it cannot be started.
pid_t StartConnection(int connection, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const SignalNote& note : kNoted) sigaddset(&defaults, note.signal);
  sigaddset(&defaults, SIGPIPE);
  int error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
  if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, connection, 0);
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (error == 0) error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    std::fprintf(stderr, "qel-telnet: cannot start a session: %s\n", strerror(error));
    return -1;
  }
  return pid;
}

void Reap(std::set<pid_t>& children) {
  for (;;) {
    int status;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    children.erase(pid);
  }
}

// Takes one waiting connection; false when none was there or none could be taken now.
bool AcceptOne(int listener, const std::vector<std::string>& args, int max_connections,
               std::set<pid_t>& children) {
  UniqueFd connection(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (!connection) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
      std::fprintf(stderr, "qel-telnet: accepting a connection: %s\n", strerror(errno));
    return false;
  }
  if (static_cast<int>(children.size()) >= max_connections) {
    ssize_t ignored = send(connection.Get(), kFullLine, sizeof kFullLine - 1, MSG_NOSIGNAL);
    (void)ignored;  // a client that takes nothing loses only the line
    return true;
  }
  pid_t pid = StartConnection(connection.Get(), args);
  if (pid > 0) children.insert(pid);
  return true;
}

}  // namespace

int RunTelnetListener(const TelnetOptions& options, const char* self) {
  if (!InstallSignalNotes(kNoted, sizeof kNoted / sizeof kNoted[0]))
    Fail("installing signal handlers");
  if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) Fail("ignoring SIGPIPE");
  int port = 0;
  UniqueFd listener = OpenListeningSocket(options.address, options.port, 128, port);
  std::printf("qel-telnet: listening on %s port %d\n", options.address.c_str(), port);
  std::fflush(stdout);
  std::vector<std::string> args = ConnectionArgs(options, self);
  std::set<pid_t> children;
  bool stopping = false;
  bool accept_failed = false;
  while (!stopping) {
    struct pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {SignalNotesFd(), POLLIN, 0}};
    if (poll(fds, 2, accept_failed ? kRetryAcceptMs : -1) < 0 && errno != EINTR)
      Fail("waiting for connections");
    if (fds[1].revents & POLLIN) {
      unsigned noted = TakeSignalNotes();
      if (noted & kChildEnded) Reap(children);
      if (noted & kStop) stopping = true;
    }
    if (!stopping && fds[0].revents & POLLIN)
      accept_failed = !AcceptOne(listener.Get(), args, options.max_connections, children);
  }
  listener.Reset();
  for (pid_t pid : children) kill(pid, SIGTERM);  // each hangs its session up and delivers
  while (!children.empty()) {
    int status;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0 && errno != EINTR) break;
    if (pid > 0) children.erase(pid);
  }
  return 0;
}
