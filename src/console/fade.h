// Palette fades and cursor visibility, programmed through the adapter's I/O ports.
#pragma once

#include <cstdint>

constexpr int kFadeSteps = 75;  // not 63: the fade lasts the same whatever the palette
constexpr unsigned kFadeStepMs = 25;

// 256 DAC entries of red, green, blue, each 0-63.
extern uint8_t SavedPalette[256][3];
extern uint8_t WorkingPalette[256][3];

// Saves the DAC in SavedPalette and dims every entry to black in 75 steps of 25 ms.
void FadeOut();
// Raises the DAC from WorkingPalette towards SavedPalette in 75 steps, then writes SavedPalette.
void FadeIn();
// Cursor start line 16: below the 16-line cell, so no cursor is drawn.
void HideCursor();
// Cursor start line 13.
void ShowCursor();
