#include "posix/terminal_start.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>

#include <stdexcept>

#include "posix/pseudo_terminal.h"

namespace {

constexpr const char* kPassedOn[] = {"PATH",     "HOME", "XDG_STATE_HOME", "LANG", "LC_ALL",
                                     "LC_CTYPE", "TZ"};

[[noreturn]] void Fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + strerror(error));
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

std::vector<std::string> PassedOnEnvironment() {
  std::vector<std::string> environment;
  for (const char* name : kPassedOn) {
    if (const char* value = getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

SessionChild StartOnTerminal(const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& environment, unsigned short rows,
                             unsigned short columns) {
  SessionChild child;
  PseudoTerminal terminal = OpenPseudoTerminal(rows, columns);
  std::string slave_path = terminal.slave_path;
  child.master = std::move(terminal.master);
  child.slave = std::move(terminal.slave);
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
