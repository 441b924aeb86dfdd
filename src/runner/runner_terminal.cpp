#include "runner/runner_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "posix/raw_modes.h"
#include "runner/system_calls.h"

SavedTerminal SaveTerminal(int fd) {
  SavedTerminal saved;
  saved.saved = isatty(fd) && tcgetattr(fd, &saved.modes) == 0;
  return saved;
}

RawInputHold::RawInputHold(int fd) : fd_(fd), found_(SaveTerminal(fd)) {
  if (!found_.saved) return;
  struct termios raw = found_.modes;
  MakeInputRaw(raw);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) ThrowErrno("switching the terminal's input to raw mode");
}

RawInputHold::~RawInputHold() {
  RestoreSavedModes(fd_, found_);  // a terminal that is gone needs no modes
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

void ResetTerminalLook(int fd, bool lines, const char* line_end) {
  const char* term = getenv("TERM");
  bool dumb = term && std::strcmp(term, "dumb") == 0;
  std::string reset = dumb || lines ? "" : "\x1b[0m\x1b[?25h";
  reset += line_end;
  ssize_t ignored = write(fd, reset.data(), reset.size());
  (void)ignored;
}

bool SetWindowSize(int fd, int columns, int rows) {
  struct winsize size {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  return ioctl(fd, TIOCSWINSZ, &size) == 0;
}

bool CopyWindowSize(int from, int to) {
  struct winsize size;
  if (ioctl(from, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  return ioctl(to, TIOCSWINSZ, &size) == 0;
}
