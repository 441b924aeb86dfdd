#include "runner/runner_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "posix/raw_modes.h"
#include "runner/system_calls.h"

SavedTerminal SaveTerminal(int fd) {
  SavedTerminal saved;
  saved.saved = isatty(fd) && tcgetattr(fd, &saved.modes) == 0;
  return saved;
}

void MakeTerminalRaw(int fd, const SavedTerminal& saved) {
  if (!saved.saved) return;
  struct termios raw = saved.modes;
  MakeRaw(raw);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) ThrowErrno("switching the terminal to raw mode");
}

bool RestoreSavedModes(int fd, const SavedTerminal& saved) {
  if (!saved.saved) return true;
  return tcsetattr(fd, TCSANOW, &saved.modes) == 0;
}

void ResetTerminalLook(int fd, bool lines) {
  static const char kReset[] = "\x1b[0m\x1b[?25h\n";
  const char* term = getenv("TERM");
  bool dumb = term && std::strcmp(term, "dumb") == 0;
  const char* reset = dumb || lines ? "\n" : kReset;
  ssize_t ignored = write(fd, reset, std::strlen(reset));
  (void)ignored;
}

bool CopyWindowSize(int from, int to) {
  struct winsize size;
  if (ioctl(from, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  return ioctl(to, TIOCSWINSZ, &size) == 0;
}
