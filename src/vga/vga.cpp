#include "vga/vga.h"

#include <cstring>

namespace {

TextScreen g_video;

uint8_t g_dac[256][3];
uint8_t g_dac_read_entry, g_dac_read_component;
uint8_t g_dac_write_entry, g_dac_write_component;

uint8_t g_crtc[32];
uint8_t g_crtc_index;

PortCounters g_counters;

// The attribute controller's palette registers after a text-mode set: colour 6 (brown) comes from
// entry 20 (dark yellow made brown), colours 8-15 from entries 56-63.
constexpr uint8_t kAttributePalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// A text-mode set loads DAC entries 0-63 with the EGA-compatible colours: bit 0 adds 2/3 blue,
// bit 1 2/3 green, bit 2 2/3 red, bit 3 1/3 blue, bit 4 1/3 green, bit 5 1/3 red (42 and 21 of
// 63). Entries 64-255 are left black.
void LoadDefaultDac() {
  std::memset(g_dac, 0, sizeof g_dac);
  for (int e = 0; e < 64; ++e) {
    g_dac[e][0] = static_cast<uint8_t>(((e >> 2) & 1) * 42 + ((e >> 5) & 1) * 21);
    g_dac[e][1] = static_cast<uint8_t>(((e >> 1) & 1) * 42 + ((e >> 4) & 1) * 21);
    g_dac[e][2] = static_cast<uint8_t>((e & 1) * 42 + ((e >> 3) & 1) * 21);
  }
}

}  // namespace

TextScreen& Video() { return g_video; }

void ResetVga() {
  for (auto& row : g_video.cells)
    for (auto& cell : row) cell = TextCell{' ', 0x07};
  g_video.cursor_column = 1;
  g_video.cursor_row = 1;
  LoadDefaultDac();
  g_dac_read_entry = g_dac_read_component = 0;
  g_dac_write_entry = g_dac_write_component = 0;
  std::memset(g_crtc, 0, sizeof g_crtc);
  g_crtc[kCrtcCursorStart] = 13;
  g_crtc[kCrtcCursorEnd] = 14;
  g_crtc_index = 0;
  g_counters = PortCounters{};
}

// The DAC takes and gives one component per data access, red, green, blue, and then moves its
// index on to the next entry; writing either index restarts at red.
void PortOut(uint16_t port, uint8_t value) {
  switch (port) {
    case kPortDacReadIndex:
      ++g_counters.dac_read_index_writes;
      g_dac_read_entry = value;
      g_dac_read_component = 0;
      break;
    case kPortDacWriteIndex:
      ++g_counters.dac_write_index_writes;
      g_dac_write_entry = value;
      g_dac_write_component = 0;
      break;
    case kPortDacData:
      ++g_counters.dac_data_writes;
      g_dac[g_dac_write_entry][g_dac_write_component] = value & 0x3F;
      if (++g_dac_write_component == 3) {
        g_dac_write_component = 0;
        ++g_dac_write_entry;  // wraps from 255 to 0 as the hardware does
      }
      break;
    case kPortCrtcIndex:
      g_crtc_index = value & 0x1F;
      break;
    case kPortCrtcData:
      ++g_counters.crtc_writes;
      g_crtc[g_crtc_index] = value;
      break;
    default:
      break;
  }
}

uint8_t PortIn(uint16_t port) {
  switch (port) {
    case kPortDacData: {
      ++g_counters.dac_data_reads;
      uint8_t value = g_dac[g_dac_read_entry][g_dac_read_component];
      if (++g_dac_read_component == 3) {
        g_dac_read_component = 0;
        ++g_dac_read_entry;
      }
      return value;
    }
    case kPortCrtcIndex:
      return g_crtc_index;
    case kPortCrtcData:
      return g_crtc[g_crtc_index];
    default:
      return 0xFF;  // nothing answers on an unused port
  }
}

const uint8_t* DacTable() { return &g_dac[0][0]; }

uint8_t TextColorDacEntry(uint8_t color) { return kAttributePalette[color & 15]; }

uint8_t CrtcRegister(uint8_t index) { return g_crtc[index & 0x1F]; }

bool CursorShown() {
  uint8_t start = g_crtc[kCrtcCursorStart];
  uint8_t end = g_crtc[kCrtcCursorEnd] & 0x1F;
  if (start & 0x20) return false;  // cursor-off bit
  start &= 0x1F;
  return start < kCellScanLines && start <= end;
}

PortCounters& VgaPortCounters() { return g_counters; }
