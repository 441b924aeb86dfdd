#include "session_pty.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <stdexcept>

#include "posix/raw_modes.h"

namespace {

constexpr unsigned short kColumns = 80;
constexpr unsigned short kRows = 25;

// Passed on from the server's environment.
constexpr const char* kPassedOn[] = {"PATH",     "HOME", "XDG_STATE_HOME", "LANG", "LC_ALL",
                                     "LC_CTYPE", "TZ"};

[[noreturn]] void Fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + strerror(error));
}

// A new terminal, raw on input and 80x25: its master into `child`, `slave_path` set to its other
// end's.
void OpenTerminal(SessionChild& child, std::string& slave_path) {
  UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master) Fail("cannot open a pseudo-terminal", errno);
  char name[128];
  if (grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0 ||
      ptsname_r(master.Get(), name, sizeof name) != 0)
    Fail("cannot unlock the pseudo-terminal", errno);
  slave_path = name;
  UniqueFd slave(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave) Fail("cannot open " + slave_path, errno);
  struct termios modes;
  if (tcgetattr(slave.Get(), &modes) != 0) Fail("cannot read the terminal's modes", errno);
  // Input raw, output as a terminal has it (CR LF for the runner's own lines): the runner makes
  // it wholly raw while qel runs and gives these modes back after.
  MakeInputRaw(modes);
  if (tcsetattr(slave.Get(), TCSANOW, &modes) != 0) Fail("cannot set the terminal's modes", errno);
  struct winsize size = {kRows, kColumns, 0, 0};
  if (ioctl(master.Get(), TIOCSWINSZ, &size) != 0) Fail("cannot size the terminal", errno);
  int flags = fcntl(master.Get(), F_GETFL);
  if (flags < 0 || fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0)
    Fail("cannot make the terminal non-blocking", errno);
  child.master = std::move(master);
  child.slave = std::move(slave);
}

// posix_spawn's attributes and file actions, released however the start ends.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

std::vector<std::string> SessionEnvironment(const std::string& remote, bool lines) {
  std::vector<std::string> environment;
  for (const char* name : kPassedOn) {
    if (const char* value = getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  environment.push_back(lines ? "TERM=dumb" : "TERM=xterm-256color");
  if (!lines) environment.push_back("COLORTERM=truecolor");
  environment.push_back("QEL_REMOTE=" + remote);
  return environment;
}

SessionChild StartOnTerminal(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& environment) {
  SessionChild child;
  std::string slave_path;
  OpenTerminal(child, slave_path);
  SpawnSetup setup;
  // The child starts with no signal blocked and the server's ignored and handled ones default.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD})
    sigaddset(&defaults, signal);
  int error = posix_spawnattr_setflags(
      &setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (error == 0) error = posix_spawnattr_setsigmask(&setup.attributes, &none);
  if (error == 0) error = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  // After setsid the child leads a session without a terminal: opening one (without O_NOCTTY)
  // makes it the session's controlling terminal, as TIOCSCTTY would.
  if (error == 0)
    error = posix_spawn_file_actions_addopen(&setup.actions, 0, slave_path.c_str(), O_RDWR, 0);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&setup.actions, 0, 1);
  if (error == 0) error = posix_spawn_file_actions_adddup2(&setup.actions, 0, 2);
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (error == 0) error = posix_spawn_file_actions_addchdir_np(&setup.actions, "/");
  if (error != 0) Fail("cannot prepare the start", error);
  std::vector<char*> argv, envp;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  error = posix_spawn(&child.pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                      envp.data());
  if (error != 0) Fail("cannot start " + program, error);
  return child;
}
