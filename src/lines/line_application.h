// One whole application in the line mode, in the order of the screen mode's: both general pages,
// the part choice, the pages of the tagged parts, then the same application file by the same
// writer.
#pragma once

#include "platform/line_device.h"

// Runs the application from general page 1 to the written file, and says the file's name.
void RunLineApplication(LineDevice& io);
