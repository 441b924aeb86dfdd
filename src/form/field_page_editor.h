// The editor that runs every page of questions: a highlight moved from box to box, answers typed
// into the boxes with a brightening animation and deleted from the end with a dimming one, and
// the confirmation prompt when the last box is left.
#pragma once

#include <cstdint>

#include "console/screen.h"

constexpr uint8_t kFillerDot = 250;  // CP437 code of the empty cells of a box

// Runs the page of questions whose picture is `screen` (one of the six of FindFieldPage; any
// other throws std::invalid_argument). Empties the page's answers, lets the applicant fill them
// in, and returns once the prompt is answered Yes: LastKey is 13, the cursor is hidden and the
// page is still on the screen.
void EditFieldPage(ScreenId screen);

// Draws a 49-cell box, "[", 47 filler dots, "]", from (column, row) in light magenta when
// highlighted, else magenta, on the background CurrentAttr holds; leaves the cursor in the box's
// first inner cell.
void DrawFieldBox(uint8_t column, uint8_t row, bool highlighted);
