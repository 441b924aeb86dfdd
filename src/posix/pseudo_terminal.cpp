#include "posix/pseudo_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <stdexcept>

#include "posix/raw_modes.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + strerror(errno));
}

}  // namespace

PseudoTerminal OpenPseudoTerminal(unsigned short rows, unsigned short columns) {
  PseudoTerminal terminal;
  terminal.master.Reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal.master) Fail("opening a pseudo-terminal");
  char name[128];
  if (grantpt(terminal.master.Get()) != 0 || unlockpt(terminal.master.Get()) != 0 ||
      ptsname_r(terminal.master.Get(), name, sizeof name) != 0)
    Fail("preparing the pseudo-terminal");
  terminal.slave_path = name;
  terminal.slave.Reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!terminal.slave) Fail("opening " + terminal.slave_path);
  struct termios modes;
  if (tcgetattr(terminal.slave.Get(), &modes) != 0) Fail("reading the terminal's modes");
  MakeInputRaw(modes);
  if (tcsetattr(terminal.slave.Get(), TCSANOW, &modes) != 0) Fail("setting the terminal's modes");
  struct winsize size = {rows, columns, 0, 0};
  if (ioctl(terminal.master.Get(), TIOCSWINSZ, &size) != 0) Fail("sizing the terminal");
  int flags = fcntl(terminal.master.Get(), F_GETFL);
  if (flags < 0 || fcntl(terminal.master.Get(), F_SETFL, flags | O_NONBLOCK) != 0)
    Fail("making the terminal non-blocking");
  return terminal;
}
