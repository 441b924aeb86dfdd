#include "runner/runner_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "runner/system_calls.h"

SavedTerminal SaveTerminal(int fd) {
  SavedTerminal saved;
  saved.saved = isatty(fd) && tcgetattr(fd, &saved.modes) == 0;
  return saved;
}

void EnterRawMode(int fd, const SavedTerminal& saved) {
  if (!saved.saved) return;
  struct termios raw = saved.modes;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) ThrowErrno("switching the terminal to raw mode");
}

bool RestoreTerminal(int fd, const SavedTerminal& saved) {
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
