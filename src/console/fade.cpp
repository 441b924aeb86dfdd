#include "console/fade.h"

#include <cstring>

#include "console/console.h"
#include "platform/console_device.h"
#include "vga/vga.h"

uint8_t SavedPalette[256][3];
uint8_t WorkingPalette[256][3];

namespace {

void WriteDacEntry(int entry, const uint8_t rgb[3]) {
  PortOut(kPortDacWriteIndex, static_cast<uint8_t>(entry));
  PortOut(kPortDacData, rgb[0]);
  PortOut(kPortDacData, rgb[1]);
  PortOut(kPortDacData, rgb[2]);
}

void WriteCursorStart(uint8_t value) {
  PortOut(kPortCrtcIndex, kCrtcCursorStart);
  PortOut(kPortCrtcData, value);
}

}  // namespace

void FadeOut() {
  for (int e = 0; e < 256; ++e) {
    PortOut(kPortDacReadIndex, static_cast<uint8_t>(e));
    for (int c = 0; c < 3; ++c) SavedPalette[e][c] = PortIn(kPortDacData);
  }
  std::memcpy(WorkingPalette, SavedPalette, sizeof WorkingPalette);
  // Every step writes all 256 entries and pauses, also once everything is black.
  for (int step = 0; step < kFadeSteps; ++step) {
    for (int e = 0; e < 256; ++e) {
      for (int c = 0; c < 3; ++c)
        if (WorkingPalette[e][c] > 0) --WorkingPalette[e][c];
      WriteDacEntry(e, WorkingPalette[e]);
    }
    Pause(kFadeStepMs);
  }
}

void FadeIn() {
  for (int step = 0; step < kFadeSteps; ++step) {
    for (int e = 0; e < 256; ++e) {
      for (int c = 0; c < 3; ++c)
        if (WorkingPalette[e][c] < SavedPalette[e][c]) ++WorkingPalette[e][c];
      WriteDacEntry(e, WorkingPalette[e]);
    }
    Pause(kFadeStepMs);
  }
  for (int e = 0; e < 256; ++e) WriteDacEntry(e, SavedPalette[e]);
}

void HideCursor() {
  WriteCursorStart(16);
}

void ShowCursor() {
  WriteCursorStart(13);
}
