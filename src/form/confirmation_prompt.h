// The question that closes every page of questions: "Is it correct:" on row 24 and a Yes/No
// selector beside it, moved with Left/Right (or K/M) and confirmed with Enter.
#pragma once

#include <cstdint>

// Draws the label from column 28 of row 24 and runs the selector; true for Yes. LastKey is 13
// on return, the cursor is visible, and columns 41-70 of row 24 are blank.
bool AskCorrect();

// Writes the 14-character label "Is it correct:" from (column, row), its initials and colon in
// light magenta, the rest in magenta, on black.
void DrawCorrectLabel(uint8_t column, uint8_t row);

// The selector from column 42 of row 24, No chosen on entry; every key read goes to LastKey and
// redraws the pair. Enter confirms, then columns 41-70 are blanked; true for Yes.
bool SelectYesNo();
