// The main menu with its four items, and the information screens it opens.
#pragma once

#include <cstdint>

// The highlighted item (1-4) and the one highlighted before the last move; they live for the
// whole run, so coming back from a screen finds the same item highlighted.
extern uint8_t CurrentItem;
extern uint8_t PreviousItem;

// Draws one menu label at (column, row): a two-character first piece and a 22-character second
// piece, on light grey when highlighted. An item number outside 1-4 only moves the cursor.
void DrawMenuItem(uint8_t column, uint8_t row, int16_t item, bool highlighted);

// Shows an information screen until a key is pressed, then brings the menu screen back without
// a highlight. Returns with LastKey 32.
void ViewInfoScreen(uint8_t id);

// Runs the menu until Esc. The menu screen is shown when it is called.
void RunMainMenu();
