// Frames drawn with box lines that must close: a corner ╔ (or ┌) needs its ╗ (┐) to the right on
// its row, sides ║ (│) below both, and its ╚ (└) and ╝ (┘) on one row at the same two columns.
#pragma once

#include <vector>

#include "screen_layout.h"
#include "screen_source.h"

// One problem for each frame of the picture that does not close, at the first cell that breaks
// it.
std::vector<LayoutProblem> OpenFrames(const ScreenSource& source);
