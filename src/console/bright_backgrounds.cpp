#include "console/bright_backgrounds.h"

#include <cstring>

#include "platform/console_device.h"
#include "vga/vga.h"

namespace {

// An end-of-file byte and three letters: no picture's stream of characters runs this far, and no
// record of the program's screens ends so.
constexpr uint8_t kMark[kBrightBackgroundsMarkSize] = {0x1A, 'I', 'C', 'E'};
constexpr int kMarkAt = kScreenRecordChars - kBrightBackgroundsMarkSize;

}  // namespace

bool HasBrightBackgrounds(const ScreenRecord& record) {
  return std::memcmp(record.chars + kMarkAt, kMark, sizeof kMark) == 0;
}

void MarkBrightBackgrounds(ScreenRecord& record) {
  std::memcpy(record.chars + kMarkAt, kMark, sizeof kMark);
}

void SetBrightBackgrounds(bool on) {
  PortIn(kPortInputStatus);  // the next write is an index
  PortOut(kPortAttributeController, 0x20 | kAttributeModeControl);
  uint8_t mode = PortIn(kPortAttributeRead);
  PortOut(kPortAttributeController,
          static_cast<uint8_t>(on ? mode & ~kModeControlBlink : mode | kModeControlBlink));
}
