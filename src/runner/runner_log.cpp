#include "runner/runner_log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "runner/session_names.h"
#include "runner/visitor_lines.h"

void Log(const std::string& state, const std::string& text) {
  std::string line = IsoUtc(time(nullptr)) + " " + PrintableLine(text) + "\n";
  std::string path = state + "/qel.log";
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool logged = false;
  if (fd >= 0) {
    logged = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    logged = close(fd) == 0 && logged;
  }
  if (!logged)
    std::fprintf(stderr, "qel: %s (and %s cannot be written)\n", line.c_str(), path.c_str());
}
