/*
 * Turns an event into one printable line and hands it first to syslog, then to the log file, which
 * is opened and closed anew for each call. Standard error is the fallback when the file fails.
 */
#include "runner/runner_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "runner/session_names.h"
#include "runner/visitor_lines.h"

namespace {

int Priority(LogLevel level) {
  switch (level) {
    case LogLevel::kNotice:
      return LOG_NOTICE;
    case LogLevel::kWarning:
      return LOG_WARNING;
    case LogLevel::kError:
      return LOG_ERR;
    case LogLevel::kInfo:
      break;
  }
  return LOG_INFO;
}

}  // namespace

void Log(const std::string& state, const std::string& text, LogLevel level) {
  std::string printable = PrintableLine(text);
  // Without a system log (no /dev/log) this does nothing; the file below still has the line.
  syslog(LOG_DAEMON | Priority(level), "%s", printable.c_str());
  std::string line = IsoUtc(time(nullptr)) + " " + printable + "\n";
  std::string path = state + "/qel.log";
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool logged = false;
  if (fd >= 0) {
    // With O_APPEND a single write lands at the file's current end, whoever else is logging; a
    // short write counts as failed.
    logged = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    logged = close(fd) == 0 && logged;
  }
  if (!logged)
    std::fprintf(stderr, "qel: %s (and %s cannot be written)\n", line.c_str(), path.c_str());
}
