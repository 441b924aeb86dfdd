// The whole application, from the first page of questions to the written file.
#pragma once

// Runs every page of the form in order, writes the application file and brings the menu screen
// back faded in. Returns with LastKey 13.
void RunApplication();
