// Palette fades and the cursor start register, seen at the emulated ports.
#include "console/fade.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless_console.h"
#include "vga/vga.h"

namespace {

void LoadDac(const uint8_t (&palette)[256][3]) {
  PortOut(kPortDacWriteIndex, 0);
  for (auto& entry : palette)
    for (uint8_t c : entry) PortOut(kPortDacData, c);
}

bool DacEquals(const uint8_t (&palette)[256][3]) {
  return std::memcmp(Device().Adapter().DacTable(), palette, 768) == 0;
}

TEST(Fade, OutReachesBlackAndInRestoresEveryEntry) {
  HeadlessConsole console;
  uint8_t palette[256][3];
  for (int e = 0; e < 256; ++e)
    for (int c = 0; c < 3; ++c) palette[e][c] = static_cast<uint8_t>((e * 7 + c * 13) % 64);
  LoadDac(palette);

  Device().Adapter().Counters() = PortCounters{};
  uint64_t start = console.Now();
  FadeOut();
  EXPECT_EQ(console.Now() - start, 75u * 25u);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(Device().Adapter().DacTable()[i], 0) << i;
  EXPECT_EQ(Device().Adapter().Counters().dac_read_index_writes, 256u);
  EXPECT_EQ(Device().Adapter().Counters().dac_data_reads, 768u);
  EXPECT_EQ(Device().Adapter().Counters().dac_write_index_writes, 75u * 256u);
  EXPECT_EQ(Device().Adapter().Counters().dac_data_writes, 75u * 768u);

  FadeIn();
  EXPECT_EQ(console.Now() - start, 2u * 75u * 25u);
  EXPECT_TRUE(DacEquals(palette));
  EXPECT_EQ(Device().Adapter().Counters().dac_write_index_writes, 2u * 75u * 256u + 256u);
}

TEST(Fade, StepsMoveEachComponentByOneAndStopAtTheTarget) {
  HeadlessConsole console;
  uint8_t palette[256][3] = {};
  palette[1][0] = 63;
  palette[1][1] = 1;
  palette[2][2] = 5;
  LoadDac(palette);
  FadeOut();
  // Halfway back in, a component of 63 has climbed 40 steps while small ones hold their value.
  for (int step = 0; step < 40; ++step) {
    for (int e = 0; e < 256; ++e)
      for (int c = 0; c < 3; ++c)
        if (WorkingPalette[e][c] < SavedPalette[e][c]) ++WorkingPalette[e][c];
  }
  EXPECT_EQ(WorkingPalette[1][0], 40);
  EXPECT_EQ(WorkingPalette[1][1], 1);
  FadeIn();  // starts from a WorkingPalette that is not black and still ends exact
  EXPECT_TRUE(DacEquals(palette));
}

TEST(Fade, TwoFadeOutsInARowSaveBlack) {
  HeadlessConsole console;
  FadeOut();
  FadeOut();
  FadeIn();
  for (int i = 0; i < 768; ++i) ASSERT_EQ(Device().Adapter().DacTable()[i], 0);
}

TEST(Cursor, HideAndShowWriteOnlyTheStartRegister) {
  HeadlessConsole console;
  uint8_t end = Device().Adapter().CrtcRegister(kCrtcCursorEnd);
  HideCursor();
  EXPECT_EQ(Device().Adapter().CrtcRegister(kCrtcCursorStart), 16);
  EXPECT_FALSE(Device().Adapter().CursorShown());
  ShowCursor();
  EXPECT_EQ(Device().Adapter().CrtcRegister(kCrtcCursorStart), 13);
  EXPECT_TRUE(Device().Adapter().CursorShown());
  EXPECT_EQ(Device().Adapter().CrtcRegister(kCrtcCursorEnd), end);
}

TEST(Vga, DefaultTextPaletteMakesBrownFromEntry20) {
  HeadlessConsole console;
  const uint8_t* dac = Device().Adapter().DacTable();
  EXPECT_EQ(TextColorDacEntry(6), 20);
  EXPECT_EQ(dac[20 * 3 + 0], 42);
  EXPECT_EQ(dac[20 * 3 + 1], 21);
  EXPECT_EQ(dac[20 * 3 + 2], 0);
  EXPECT_EQ(TextColorDacEntry(8), 56);
  EXPECT_EQ(dac[56 * 3 + 0], 21);
  EXPECT_EQ(dac[63 * 3 + 0], 63);
  EXPECT_EQ(dac[7 * 3 + 1], 42);
}

}  // namespace
