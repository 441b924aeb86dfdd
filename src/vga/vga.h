// An emulated colour VGA adapter in 80x25 text mode: its text memory, the DAC with its three ports,
// the attribute controller's mapping of text colours to DAC entries, and the CRT controller's
// cursor registers. The console writes here; a console device shows it.
#pragma once

#include <cstdint>

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;

// VGA I/O ports.
constexpr uint16_t kPortDacReadIndex = 0x3C7;
constexpr uint16_t kPortDacWriteIndex = 0x3C8;
constexpr uint16_t kPortDacData = 0x3C9;
constexpr uint16_t kPortCrtcIndex = 0x3D4;
constexpr uint16_t kPortCrtcData = 0x3D5;
// The attribute controller takes an index and then a value at the one port, by turns; reading
// the input status register sets it back to take an index.
constexpr uint16_t kPortAttributeController = 0x3C0;
constexpr uint16_t kPortAttributeRead = 0x3C1;  // the value of the register last indexed
constexpr uint16_t kPortInputStatus = 0x3DA;

constexpr uint8_t kAttributeModeControl = 0x10;  // with the index, 0x20 keeps the screen on
constexpr uint8_t kModeControlBlink = 0x08;      // attribute bit 7 blinks; off: bright backgrounds
constexpr uint8_t kTextModeControl = 0x0C;       // as a text-mode set leaves it: blink on

constexpr uint8_t kCrtcCursorStart = 10;  // bits 0-4 start scan line, bit 5 cursor off
constexpr uint8_t kCrtcCursorEnd = 11;    // bits 0-4 end scan line
constexpr int kCellScanLines = 16;  // scan lines 0-15 of a character cell in 80x25 colour text

struct TextCell {
  uint8_t ch;    // CP437 code
  uint8_t attr;  // bits 0-3 foreground, 4-6 background, 7 blink
};

struct TextScreen {
  TextCell cells[kScreenRows][kScreenColumns];  // [row - 1][column - 1]
  uint8_t cursor_column;                        // 1-80
  uint8_t cursor_row;                           // 1-25
  // The attribute controller's blink is off: bit 7 of an attribute makes the background one of
  // the bright colours 8-15 instead of blinking.
  bool bright_backgrounds;
};

// Port access counters, for tests and benchmarks that look at what the fades send.
struct PortCounters {
  uint64_t dac_read_index_writes, dac_write_index_writes, dac_data_writes, dac_data_reads;
  uint64_t crtc_writes;
};

// The DAC entry that the attribute controller gives text colour `color` (0-15).
uint8_t TextColorDacEntry(uint8_t color);

// One adapter. The console device that shows it owns it; the program reaches it through the
// device (platform/console_device.h), a renderer is handed it.
class VgaAdapter {
 public:
  VgaAdapter() { Reset(); }

  // Puts the adapter into the state that setting 80x25 colour text mode leaves: blank screen in
  // light grey, cursor at 1,1, the default DAC palette, cursor start line 13 and end line 14.
  void Reset();

  void PortOut(uint16_t port, uint8_t value);
  uint8_t PortIn(uint16_t port);

  // The text memory and cursor position.
  TextScreen& Text() { return text_; }
  const TextScreen& Text() const { return text_; }

  // The DAC's 256 entries, 3 bytes each (red, green, blue, 6 bits each), entry 0 first.
  const uint8_t* DacTable() const { return &dac_[0][0]; }

  uint8_t CrtcRegister(uint8_t index) const { return crtc_[index & 0x1F]; }

  // Whether the cursor start register currently lets the adapter draw a cursor.
  bool CursorShown() const;

  PortCounters& Counters() { return counters_; }

 private:
  void LoadDefaultDac();

  TextScreen text_;
  uint8_t dac_[256][3];
  uint8_t dac_read_entry_, dac_read_component_;
  uint8_t dac_write_entry_, dac_write_component_;
  uint8_t crtc_[32];
  uint8_t crtc_index_;
  uint8_t attribute_mode_;   // the mode control register
  uint8_t attribute_index_;  // the register the next value goes to
  bool attribute_takes_index_;
  PortCounters counters_;
};
