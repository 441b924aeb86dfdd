// The exporter: a screen record as the teletype writer draws it, written out as the raw
// text-mode image (.bin) or as ANSI art (.ans) that the importer (ansi_import.h) reads back.
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"
#include "screen_source.h"

constexpr int kImageRows = 25;
constexpr int kImageColumns = 80;

// The 80x25 cells of a drawn screen.
struct ScreenImage {
  ScreenCell cells[kImageRows][kImageColumns];  // [row - 1][column - 1]
  bool bright_backgrounds = false;  // drawn with the blink off: bit 7 a bright background
};

constexpr uint8_t kTabGlyph = 9;  // a glyph of the screen, a tab to most ANSI viewers

// Draws `record` with DrawScreen on a headless console that starts cleared in attribute 0, as
// the program draws its screens; rows 24 and 25 stay blank.
ScreenImage DrawnScreen(const ScreenRecord& record);

// The text-mode image: for each row 1-25, for each column 1-80, the character and then the
// attribute byte. 4,000 bytes.
std::string BinaryImage(const ScreenImage& image);

// ANSI art of rows 1-23 up to the last row that shows something (rows 24 and 25 hold the
// prompts, never the picture): CP437 bytes, an SGR code where the colour changes, CR LF behind
// each row that ends before column 80; behind a full row the cursor is put on the next row by its
// position, so readers that wait behind the 80th cell and readers that wrap at once agree; then
// 0x1A and a SAUCE record titled `title`, 80 columns wide and as high as the rows written, with
// the iCE flag for a screen of bright backgrounds (whose bit 7 is written as blink). A cell that
// shows nothing is written as a blank. Glyph 9 is written as it is, and said in `notes`: viewers
// other than the importer take it as a tab. Throws AnsiError (ansi_import.h), "PATH: row R,
// column C: reason", for a glyph that an ANSI file cannot carry (IsAnsiControl).
std::string AnsiImage(const ScreenImage& image, const std::string& title, const std::string& path,
                      std::vector<std::string>* notes = nullptr);
