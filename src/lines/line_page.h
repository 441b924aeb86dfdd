// One page of questions in the line mode: the page's heading and question labels read off its
// picture, each question asked on a line of its own, the answers read back, and "Is it correct:"
// asked as a yes/no question; no sends the applicant to the answer to change.
#pragma once

#include "console/screen.h"
#include "platform/line_device.h"

// Runs the page whose picture is `screen` (one of the six pages of questions). The page's answers
// are emptied first, as on the screen, and hold what was typed when it returns.
void AnswerFieldPage(LineDevice& io, ScreenId screen);
