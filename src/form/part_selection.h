// The registration part selection page: three check boxes (musician, artist, distro) moved
// through with Up/Down, tagged with Space and closed with Enter or Esc once a part is tagged.
#pragma once

#include <cstdint>

#include "output/application_record.h"

constexpr uint8_t kCheckMark = 251;  // CP437 code of a tagged part's mark

// Shows SCR_PARTS at once (no fade), clears Application.tagged and returns when the list is
// closed with at least one part tagged; closing it with none tagged flashes a warning on row 24
// and goes on. LastKey is 32 on return.
void SelectRegParts();

// Draws the item of `part` from (column, row): a blank and its initial in light magenta, the
// rest of its name in dark grey, on light grey when highlighted, else on black.
void DrawPartItem(uint8_t column, uint8_t row, RegPart part, bool highlighted);
