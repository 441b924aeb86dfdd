// Screens of bright backgrounds. A picture drawn for a text screen whose blink is turned off
// uses the top attribute bit for the eight bright backgrounds, as ANSI art often does. Its record
// carries a mark in its last character bytes, which the drawing never reaches (every picture
// reaches row 24 long before), so records without it, the program's own among them, are drawn as
// always. While a marked screen shows, the adapter's blink is off.
#pragma once

#include "console/screen.h"

constexpr int kBrightBackgroundsMarkSize = 4;

// Whether `record` ends in the mark.
bool HasBrightBackgrounds(const ScreenRecord& record);

// Writes the mark into the last kBrightBackgroundsMarkSize character bytes of `record`, whose
// stream must end before them.
void MarkBrightBackgrounds(ScreenRecord& record);

// Turns the adapter's blink off (bit 7 a bright background) or on (bit 7 blinks, as after a
// text-mode set) through the attribute controller's mode control register.
void SetBrightBackgrounds(bool on);
