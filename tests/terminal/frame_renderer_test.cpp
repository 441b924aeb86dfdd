#include "terminal/frame_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "terminal/terminal_colors.h"
#include "terminal/terminal_emulator.h"
#include "vga/cp437.h"
#include "vga/vga.h"

namespace {

VgaAdapter vga;  // the adapter the frames are rendered from

constexpr ColorMode kModes[] = {ColorMode::kTrueColor, ColorMode::kPalette256, ColorMode::kAnsi16};

void SetDacEntry(uint8_t entry, uint8_t r, uint8_t g, uint8_t b) {
  vga.PortOut(kPortDacWriteIndex, entry);
  vga.PortOut(kPortDacData, r);
  vga.PortOut(kPortDacData, g);
  vga.PortOut(kPortDacData, b);
}

void SetCursorStart(uint8_t value) {
  vga.PortOut(kPortCrtcIndex, kCrtcCursorStart);
  vga.PortOut(kPortCrtcData, value);
}

// The attribute controller's blink, through its ports as a program sets it: on, bit 7 blinks;
// off, it makes the background bright.
void SetBlink(bool blink) {
  vga.PortIn(kPortInputStatus);
  vga.PortOut(kPortAttributeController, 0x20 | kAttributeModeControl);
  uint8_t mode = vga.PortIn(kPortAttributeRead);
  vga.PortOut(kPortAttributeController,
              static_cast<uint8_t>(blink ? mode | kModeControlBlink : mode & ~kModeControlBlink));
}

std::string Frame(FrameRenderer& r) {
  std::string out;
  RenderFrame(r, vga.Text(), vga.DacTable(), vga.CursorShown(), out);
  return out;
}

// Asserts that the emulated terminal shows what the adapter holds: each cell's glyph, and its
// colours as the renderer's mode gives them (a blank's foreground and blink do not show).
void ExpectTerminalShowsAdapter(const TerminalEmulator& t, ColorMode mode) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const TextCell& cell = vga.Text().cells[row - 1][column - 1];
      const EmulatedCell& shown = t.cells[row - 1][column - 1];
      CellLook look =
          LookOfCell(mode, cell.ch, cell.attr, vga.DacTable(), vga.Text().bright_backgrounds);
      std::string bg;
      AppendColorParams(bg, mode, look.bg, true);
      ASSERT_EQ(shown.glyph, Cp437Utf8(cell.ch)) << column << "," << row;
      ASSERT_EQ(shown.bg, bg) << column << "," << row;
      if (look.fg == kAnyColor) continue;
      std::string fg;
      AppendColorParams(fg, mode, look.fg, false);
      ASSERT_EQ(shown.fg, fg) << column << "," << row;
      ASSERT_EQ(shown.blink, look.blink) << column << "," << row;
    }
  }
  if (vga.CursorShown()) {
    EXPECT_EQ(t.column, vga.Text().cursor_column);
    EXPECT_EQ(t.row, vga.Text().cursor_row);
  }
  EXPECT_EQ(t.cursor_visible, vga.CursorShown());
}

TEST(FrameRenderer, ChangedCellsAsExactBytes) {
  vga.Reset();
  FrameRenderer r;
  StartRenderer(r, ColorMode::kAnsi16);
  Frame(r);
  vga.Text().cells[1][2] = TextCell{'A', 0x1E};
  vga.Text().cells[1][3] = TextCell{'B', 0x1E};
  vga.Text().cells[24][79] = TextCell{1, 0x8C};
  EXPECT_EQ(Frame(r),
            "\x1b[?25l\n\x1b[3G\x1b[93;44mAB\x1b[25;80H\x1b[91;40;5m\xe2\x98\xba\x1b[H\x1b[?25h");
  EXPECT_EQ(Frame(r), "");
  vga.Text().cursor_column = 5;
  vga.Text().cursor_row = 2;
  EXPECT_EQ(Frame(r), "\n\x1b[5G");
  SetCursorStart(16);
  EXPECT_EQ(Frame(r), "\x1b[?25l");
}

// Random screens, palettes and cursor states, frame after frame, in each colour mode, with and
// without erasing in the background colour: the terminal always ends up showing the adapter, and
// a frame writes no glyph over a cell whose look stayed, but for a few cells sent again because
// that is shorter than moving over them to the changed cell right behind, and cells that an erase
// of the rest of their row took along.
TEST(FrameRenderer, TerminalFollowsTheAdapterPaintingOnlyChanges) {
  for (ColorMode mode : kModes) {
    for (bool erase : {false, true}) {
      vga.Reset();
      std::mt19937 random(7);
      FrameRenderer r;
      StartRenderer(r, mode, erase);
      TerminalEmulator t;
      ASSERT_TRUE(t.Feed(Frame(r))) << t.fault;
      ExpectTerminalShowsAdapter(t, mode);
      for (int frame = 0; frame < 40; ++frame) {
        CellLook before[kScreenRows][kScreenColumns];
        std::memcpy(before, r.shown, sizeof before);
        int changes = static_cast<int>(random() % 300);
        for (int k = 0; k < changes; ++k)
          vga.Text().cells[random() % kScreenRows][random() % kScreenColumns] =
              TextCell{static_cast<uint8_t>(random() % 3 == 0 ? ' ' : random()),
                       static_cast<uint8_t>(random() % 2 == 0 ? random() : random() & 0x8F)};
        if (frame % 3 == 0)
          SetDacEntry(static_cast<uint8_t>(random() % 64), random() % 64, random() % 64,
                      random() % 64);
        SetCursorStart(frame % 4 == 0 ? 16 : 13);
        if (frame % 7 == 3) SetBlink(!vga.Text().bright_backgrounds);
        vga.Text().cursor_column = static_cast<uint8_t>(1 + random() % kScreenColumns);
        vga.Text().cursor_row = static_cast<uint8_t>(1 + random() % kScreenRows);
        ASSERT_TRUE(t.Feed(Frame(r))) << t.fault;
        ASSERT_NO_FATAL_FAILURE(ExpectTerminalShowsAdapter(t, mode)) << "frame " << frame;
        for (int row = 0; row < kScreenRows; ++row) {
          int resent = 0;  // unchanged cells written in a row, left of the current column
          for (int column = 0; column < kScreenColumns; ++column) {
            const TextCell& cell = vga.Text().cells[row][column];
            CellLook now =
                LookOfCell(mode, cell.ch, cell.attr, vga.DacTable(), vga.Text().bright_backgrounds);
            const CellLook& old = before[row][column];
            bool changed = now.glyph != old.glyph || now.fg != old.fg || now.bg != old.bg ||
                           now.blink != old.blink;
            bool written = t.written_in[row][column] == t.feeds;
            if (written && !changed && t.erased_in[row][column] == t.feeds) continue;
            if (written && !changed) {
              ++resent;
              continue;
            }
            ASSERT_TRUE(resent == 0 || (resent <= 3 && changed))
                << resent << " unchanged cells sent again before " << column + 1 << "," << row + 1
                << ", frame " << frame << (erase ? ", erasing" : "");
            resent = 0;
          }
          ASSERT_EQ(resent, 0) << "unchanged cells sent again at the end of row " << row + 1;
        }
      }
    }
  }
}

// A fade lowers every DAC component by one a step; in each colour mode the terminal must show the
// text passing through several colours on its way to black.
TEST(FrameRenderer, FadeIsVisibleInEveryMode) {
  for (ColorMode mode : kModes) {
    vga.Reset();
    for (int column = 1; column <= kScreenColumns; ++column)
      vga.Text().cells[0][column - 1] = TextCell{'#', 0x1F};  // white on blue
    FrameRenderer r;
    StartRenderer(r, mode);
    TerminalEmulator t;
    ASSERT_TRUE(t.Feed(Frame(r))) << t.fault;
    std::set<std::string> foregrounds, backgrounds;
    uint8_t dac[768];
    std::memcpy(dac, vga.DacTable(), sizeof dac);
    for (int step = 0; step < 63; ++step) {
      for (int e = 0; e < 256; ++e) {
        for (int k = 0; k < 3; ++k)
          if (dac[3 * e + k] > 0) --dac[3 * e + k];
        SetDacEntry(static_cast<uint8_t>(e), dac[3 * e], dac[3 * e + 1], dac[3 * e + 2]);
      }
      ASSERT_TRUE(t.Feed(Frame(r))) << t.fault;
      foregrounds.insert(t.cells[0][0].fg);
      backgrounds.insert(t.cells[0][0].bg);
    }
    ExpectTerminalShowsAdapter(t, mode);
    EXPECT_GE(foregrounds.size(), 3u) << static_cast<int>(mode);
    EXPECT_GE(backgrounds.size(), 2u) << static_cast<int>(mode);
  }
}

// With the blink off, bit 7 makes the background one of the bright colours, in every colour
// form, and follows the DAC through a fade; turned on again, the same cell blinks on the dim one.
TEST(FrameRenderer, BrightBackgroundsWhileTheBlinkIsOff) {
  const struct {
    ColorMode mode;
    const char* bright;  // the SGR of light blue as a background
    const char* dim;     // of blue
  } cases[] = {
      {ColorMode::kAnsi16, "104", "44"},
      {ColorMode::kPalette256, "48;5;63", "48;5;19"},
      {ColorMode::kTrueColor, "48;2;85;85;255", "48;2;0;0;170"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bright);
    vga.Reset();
    vga.Text().cells[0][0] = TextCell{'#', 0x9E};  // yellow on blue, bit 7 set
    FrameRenderer r;
    StartRenderer(r, c.mode);
    TerminalEmulator t;
    SetBlink(false);
    ASSERT_TRUE(t.Feed(Frame(r))) << t.fault;
    EXPECT_EQ(t.cells[0][0].bg, c.bright);
    EXPECT_FALSE(t.cells[0][0].blink);
    ExpectTerminalShowsAdapter(t, c.mode);
    // Light blue's DAC entry (57) dimmed: the background follows it, the dim blue stays.
    SetDacEntry(57, 0, 0, 42);
    ASSERT_TRUE(t.Feed(Frame(r))) << t.fault;
    EXPECT_EQ(t.cells[0][0].bg, c.dim);
    SetDacEntry(57, 21, 21, 63);
    SetBlink(true);
    ASSERT_TRUE(t.Feed(Frame(r))) << t.fault;
    EXPECT_EQ(t.cells[0][0].bg, c.dim);
    EXPECT_TRUE(t.cells[0][0].blink);
    ExpectTerminalShowsAdapter(t, c.mode);
  }
}

TEST(FrameRenderer, InvalidatedRendererClearsAndRepaintsEverything) {
  vga.Reset();
  FrameRenderer r;
  StartRenderer(r, ColorMode::kPalette256);
  TerminalEmulator t;
  ASSERT_TRUE(t.Feed(Frame(r))) << t.fault;
  InvalidateRenderer(r);
  int painted_before = t.painted;
  std::string out = Frame(r);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  ASSERT_TRUE(t.Feed(out)) << t.fault;
  EXPECT_EQ(t.painted - painted_before, kScreenColumns * kScreenRows);
}

// A screen like the program's: text on black, a bar of blanks on blue, a row of blocks on grey.
void DrawSampleScreen() {
  vga.Reset();
  for (int row = 0; row < kScreenRows; ++row)
    for (int column = 0; column < kScreenColumns; ++column)
      vga.Text().cells[row][column] = TextCell{' ', 0x07};
  const std::string text = "How to contact with us";
  for (size_t k = 0; k < text.size(); ++k)
    vga.Text().cells[3][10 + k] = TextCell{static_cast<uint8_t>(text[k]), 0x0D};
  for (int column = 5; column < 75; ++column) vga.Text().cells[10][column] = TextCell{' ', 0x1F};
  for (int column = 0; column < kScreenColumns; ++column)
    vga.Text().cells[20][column] = TextCell{220, 0x78};
}

// With erasing in the background colour, a full draw clears in the blanks' colour and erases the
// other runs of blanks: far fewer bytes than spaces, the same picture.
TEST(FrameRenderer, BackgroundEraseShortensAFullDraw) {
  for (ColorMode mode : kModes) {
    DrawSampleScreen();
    size_t bytes[2];
    for (bool erase : {false, true}) {
      FrameRenderer r;
      StartRenderer(r, mode, erase);
      TerminalEmulator t;
      std::string out = Frame(r);
      ASSERT_TRUE(t.Feed(out)) << t.fault;
      ExpectTerminalShowsAdapter(t, mode);
      bytes[erase] = out.size();
    }
    // Without: 2,000 cells sent. With: the 22 letters, the 80 blocks and a few sequences.
    EXPECT_GT(bytes[0], 2000u);
    EXPECT_LT(bytes[1], 22 + 80 * 3 + 160u) << static_cast<int>(mode);
  }
}

// Frames cut short by a small budget: each stays near it, and frame after frame the terminal
// comes to show the adapter, the cursor last.
TEST(FrameRenderer, BudgetCutsFramesThatGoOnWhereTheyStopped) {
  for (bool erase : {false, true}) {
    DrawSampleScreen();
    vga.Text().cursor_column = 12;
    vga.Text().cursor_row = 4;
    SetCursorStart(13);
    FrameRenderer r;
    StartRenderer(r, ColorMode::kTrueColor, erase);
    TerminalEmulator t;
    int frames = 0;
    for (;;) {
      std::string out;
      bool whole = RenderFrame(r, vga.Text(), vga.DacTable(), vga.CursorShown(), out, 100);
      ASSERT_TRUE(t.Feed(out)) << t.fault;
      EXPECT_LE(out.size(), 100u + 40) << "frame " << frames;  // one cell may pass the budget
      ++frames;
      if (whole) break;
      EXPECT_FALSE(t.cursor_visible);
      ASSERT_LT(frames, 200);
    }
    EXPECT_GT(frames, 3);
    ExpectTerminalShowsAdapter(t, ColorMode::kTrueColor);
    EXPECT_TRUE(t.cursor_visible);
  }
}

// The lines for a terminal too small: the rows from the first asked down to the cursor's, trailing
// blanks left out, cut to the width; the cursor's row only up to the cursor.
TEST(FrameRenderer, LinesForATerminalTooSmall) {
  vga.Reset();
  const char* rows[] = {"", "Coded by someone", "", "ab cd   "};
  for (int k = 0; k < 4; ++k)
    for (size_t c = 0; rows[k][c]; ++c)
      vga.Text().cells[20 + k][c] = TextCell{static_cast<uint8_t>(rows[k][c]), 0x0B};
  vga.Text().cursor_column = 4;
  vga.Text().cursor_row = 24;
  FrameRenderer r;
  StartRenderer(r, ColorMode::kAnsi16);
  std::string out;
  RenderLines(r, vga.Text(), vga.DacTable(), 21, 10, out);
  std::string text;  // the glyphs and line ends alone
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b') {
      while (out[i] != 'm') ++i;
      continue;
    }
    text += out[i];
  }
  EXPECT_EQ(text, "\r\nCoded by s\r\n\r\nab ");
  EXPECT_EQ(out.find("\x1b[0;96;40mC"), 2u) << out;  // light cyan on black
}

}  // namespace
