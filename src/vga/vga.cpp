#include "vga/vga.h"

#include <cstring>

namespace {

// The attribute controller's palette registers after a text-mode set: colour 6 (brown) comes from
// entry 20 (dark yellow made brown), colours 8-15 from entries 56-63.
constexpr uint8_t kAttributePalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

}  // namespace

// A text-mode set loads DAC entries 0-63 with the EGA-compatible colours: bit 0 adds 2/3 blue,
// bit 1 2/3 green, bit 2 2/3 red, bit 3 1/3 blue, bit 4 1/3 green, bit 5 1/3 red (42 and 21 of
// 63). Entries 64-255 are left black.
void VgaAdapter::LoadDefaultDac() {
  std::memset(dac_, 0, sizeof dac_);
  for (int e = 0; e < 64; ++e) {
    dac_[e][0] = static_cast<uint8_t>(((e >> 2) & 1) * 42 + ((e >> 5) & 1) * 21);
    dac_[e][1] = static_cast<uint8_t>(((e >> 1) & 1) * 42 + ((e >> 4) & 1) * 21);
    dac_[e][2] = static_cast<uint8_t>((e & 1) * 42 + ((e >> 3) & 1) * 21);
  }
}

void VgaAdapter::Reset() {
  for (auto& row : text_.cells)
    for (auto& cell : row) cell = TextCell{' ', 0x07};
  text_.cursor_column = 1;
  text_.cursor_row = 1;
  text_.bright_backgrounds = false;
  attribute_mode_ = kTextModeControl;
  attribute_index_ = 0;
  attribute_takes_index_ = true;
  LoadDefaultDac();
  dac_read_entry_ = dac_read_component_ = 0;
  dac_write_entry_ = dac_write_component_ = 0;
  std::memset(crtc_, 0, sizeof crtc_);
  crtc_[kCrtcCursorStart] = 13;
  crtc_[kCrtcCursorEnd] = 14;
  crtc_index_ = 0;
  counters_ = PortCounters{};
}

// The DAC takes and gives one component per data access, red, green, blue, and then moves its
// index on to the next entry; writing either index restarts at red.
void VgaAdapter::PortOut(uint16_t port, uint8_t value) {
  switch (port) {
    case kPortDacReadIndex:
      ++counters_.dac_read_index_writes;
      dac_read_entry_ = value;
      dac_read_component_ = 0;
      break;
    case kPortDacWriteIndex:
      ++counters_.dac_write_index_writes;
      dac_write_entry_ = value;
      dac_write_component_ = 0;
      break;
    case kPortDacData:
      ++counters_.dac_data_writes;
      dac_[dac_write_entry_][dac_write_component_] = value & 0x3F;
      if (++dac_write_component_ == 3) {
        dac_write_component_ = 0;
        ++dac_write_entry_;  // wraps from 255 to 0 as the hardware does
      }
      break;
    case kPortCrtcIndex:
      crtc_index_ = value & 0x1F;
      break;
    case kPortCrtcData:
      ++counters_.crtc_writes;
      crtc_[crtc_index_] = value;
      break;
    case kPortAttributeController:
      // Of the attribute controller's registers only the mode control's blink bit changes what a
      // text screen shows; the palette registers keep the text-mode set's mapping.
      if (attribute_takes_index_) {
        attribute_index_ = value & 0x1F;
      } else if (attribute_index_ == kAttributeModeControl) {
        attribute_mode_ = value;
        text_.bright_backgrounds = (value & kModeControlBlink) == 0;
      }
      attribute_takes_index_ = !attribute_takes_index_;
      break;
    default:
      break;
  }
}

uint8_t VgaAdapter::PortIn(uint16_t port) {
  switch (port) {
    case kPortDacData: {
      ++counters_.dac_data_reads;
      uint8_t value = dac_[dac_read_entry_][dac_read_component_];
      if (++dac_read_component_ == 3) {
        dac_read_component_ = 0;
        ++dac_read_entry_;
      }
      return value;
    }
    case kPortCrtcIndex:
      return crtc_index_;
    case kPortCrtcData:
      return crtc_[crtc_index_];
    case kPortAttributeRead:
      return attribute_index_ == kAttributeModeControl ? attribute_mode_ : 0;
    case kPortInputStatus:
      attribute_takes_index_ = true;
      return 0;  // neither in vertical retrace nor in a blank
    default:
      return 0xFF;  // nothing answers on an unused port
  }
}

bool VgaAdapter::CursorShown() const {
  uint8_t start = crtc_[kCrtcCursorStart];
  uint8_t end = crtc_[kCrtcCursorEnd] & 0x1F;
  if (start & 0x20) return false;  // cursor-off bit
  start &= 0x1F;
  return start < kCellScanLines && start <= end;
}

uint8_t TextColorDacEntry(uint8_t color) {
  return kAttributePalette[color & 15];
}
