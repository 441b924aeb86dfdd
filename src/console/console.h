// Console services: the 80x25 text console as the program sees it. A teletype writer that lays
// characters out from the cursor, the current attribute, the keyboard and a millisecond pause.
// Columns and rows are 1-based.
#pragma once

#include <cstdint>
#include <string_view>

// The attribute of every character written, of ClearScreen's blanks and of the row a scroll
// brings in: bits 0-3 foreground, 4-6 background, 7 blink.
extern uint8_t CurrentAttr;

// The last key code that the menu, a page or a prompt read.
extern uint8_t LastKey;

constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyEsc = 27;
constexpr uint8_t kKeySpace = 32;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanLeft = 75;
constexpr uint8_t kScanRight = 77;

// Every cell becomes a blank in CurrentAttr; the cursor goes to 1,1.
void ClearScreen();
// Moves the cursor; a cell outside 1-80 x 1-25 is ignored and the cursor stays.
void MoveCursor(int column, int row);
uint8_t CursorColumn();
uint8_t CursorRow();

// 13 to column 1; 10 one row down (scrolling on row 25); 8 one column left unless in column 1,
// erasing nothing; 7 beeps. Every other byte, 0 included, is drawn in CurrentAttr and moves the
// cursor right, from column 80 to column 1 of the next row.
void PutChar(uint8_t ch);
void PutText(std::string_view text);

// CurrentAttr := (CurrentAttr AND 0x70) OR c, with c above 15 giving (c AND 15) OR 0x80.
void SetTextColor(uint8_t c);
// CurrentAttr := (CurrentAttr AND 0x8F) OR ((c AND 7) * 16).
void SetTextBackground(uint8_t c);

// Ends the program for Ctrl-Break: "^C" and a line end at the cursor, exit code 255, none of the
// program's own exit steps. Console output and GetKey call it when a break is pending.
[[noreturn]] void BreakProgram();

// Waits for a key; an extended key gives 0 and, at the next call, its scan code.
uint8_t GetKey();
// Waits `ms` milliseconds; keys typed meanwhile wait for GetKey.
void Pause(unsigned ms);
