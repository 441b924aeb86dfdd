// The screen compiler: a parsed source becomes the character stream of a ScreenRecord that the
// console's teletype writer lays out (console/screen.h).
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"
#include "screen_source.h"

// Lays the picture out as a stream: character 0 in attribute 0 first, then each row up to its
// last visible cell, each followed by 13, 10 in attribute 0 unless it fills all 80 columns
// (the writer wraps by itself). The stream reaches row 24; the rest of the record is 0 in
// attribute 0, so the drawing stops in attribute 0 (black background). A cell counts as
// visible unless it is a blank on a black background. A picture of bright backgrounds ends in
// their mark (console/bright_backgrounds.h), which its stream must stay clear of. Throws
// ScreenSourceError if the stream needs more than 2,001 characters (or than those before the
// mark).
ScreenRecord CompileScreen(const ScreenSource& source);

// Reads the twelve sources in ScreenId order (each must name the screen of its place) and
// compiles them; a single directory argument stands for its *.scr files in name order.
std::vector<ScreenRecord> CompileScreenSources(const std::vector<std::string>& paths);

// The source files that `args` names: the paths themselves, or a lone directory's *.scr files
// sorted by name.
std::vector<std::string> ScreenSourcePaths(const std::vector<std::string>& args);
