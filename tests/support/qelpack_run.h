// Runs the built qelpack in a shell, for tests of its command line.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct QelpackOutcome {
  int status;          // exit status, -1 when it did not exit normally
  std::string output;  // its standard error, and its standard output unless `args` redirects it
};

// `args` may end in a shell redirection of the standard output ("... > out.scr"): the standard
// error is joined to the pipe ahead of the arguments, so it stays in `output`.
inline QelpackOutcome RunQelpack(const std::string& args) {
  std::string command = std::string(QEL_BUILD_DIR) + "/qelpack 2>&1 " + args;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "popen failed"};
  QelpackOutcome o{0, ""};
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) o.output += buf;
  int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}
