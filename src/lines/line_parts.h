// The choice of registration parts in the line mode: the question and the three parts read off
// the selection picture, offered as a numbered list; one line names the parts joined.
#pragma once

#include "platform/line_device.h"

// Clears Application.tagged and sets the flags of the parts chosen; returns once at least one is.
void ChooseRegParts(LineDevice& io);
