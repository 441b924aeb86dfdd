#include "platform/line_device.h"

// A line stands for the Enter that closes it, the one key a line terminal sends; the end of the
// input for Esc, the way out.
int LineDevice::WaitKey() {
  std::string ignored;
  return ReadLine(ignored) ? 13 : 27;
}
