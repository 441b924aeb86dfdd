#include "terminal/posix/terminal_mode.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "posix/raw_modes.h"

namespace {

struct termios g_saved_modes;
int g_raw_fd = -1;  // the terminal in raw or line mode, -1 when its modes are as found
bool g_have_saved_modes = false;
bool g_screen_look = false;  // raw mode: colours and cursor may have changed and get reset

constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h";  // default colours, cursor shown
// The resize request that gives the terminal back the size it had, when one was asked for at
// start; empty otherwise. Written once, by RestoreTerminal.
char g_size_back[32] = "";

}  // namespace

namespace {

bool SaveModes(int fd) {
  if (g_have_saved_modes) return true;
  if (tcgetattr(fd, &g_saved_modes) != 0) return false;
  g_have_saved_modes = true;
  return true;
}

}  // namespace

bool EnterRawMode(int fd) {
  if (!SaveModes(fd)) return false;
  struct termios raw = g_saved_modes;
  MakeRaw(raw);
  // TCSADRAIN, not TCSAFLUSH: keys typed before the program was ready are kept.
  if (tcsetattr(fd, TCSADRAIN, &raw) != 0) return false;
  g_raw_fd = fd;
  g_screen_look = true;
  return true;
}

bool EnterLineMode(int fd) {
  if (!SaveModes(fd)) return false;
  struct termios line = g_saved_modes;
  line.c_iflag |= ICRNL;
  line.c_iflag &= ~(INLCR | IGNCR);
#ifdef IUTF8
  line.c_iflag |= IUTF8;  // the line mode talks UTF-8: an erase takes back a whole character
#endif
  line.c_oflag |= OPOST | ONLCR;
  line.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
  line.c_lflag &= ~ECHONL;
  if (tcsetattr(fd, TCSADRAIN, &line) != 0) return false;
  g_raw_fd = fd;
  g_screen_look = false;
  return true;
}

bool RestoreTerminal(int out_fd) {
  if (g_raw_fd < 0) return true;
  // The write may fail on a terminal that is gone, or that takes nothing now when `out_fd` is
  // non-blocking; the modes are restored all the same.
  if (g_screen_look) {
    ssize_t written = write(out_fd, kResetSequence, sizeof kResetSequence - 1);
    if (g_size_back[0]) written = write(out_fd, g_size_back, std::strlen(g_size_back));
    (void)written;
    g_size_back[0] = '\0';
  }
  bool restored = tcsetattr(g_raw_fd, TCSANOW, &g_saved_modes) == 0;
  g_raw_fd = -1;
  return restored;
}

std::string ResizeRequest(int columns, int rows) {
  return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

void GiveSizeBackAtEnd(int columns, int rows) {
  std::string request = ResizeRequest(columns, rows);
  if (request.size() < sizeof g_size_back)
    std::memcpy(g_size_back, request.c_str(), request.size() + 1);
}

bool InScreenMode() {
  return g_raw_fd >= 0 && g_screen_look;
}

bool TerminalSize(int fd, int& columns, int& rows) {
  struct winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}
