// One whole application: the pages of questions in their order, the part selection, the pages of
// the tagged parts, the application file, and the way back to the menu screen.
#pragma once

// Runs the application from general page 1 to the written file; returns with the menu screen
// faded in and LastKey 13. There is no cancel.
void RunApplication();
