// The trailer that ANSI-art editors append behind a picture: an end-of-file byte 0x1A, an
// optional comment block ("COMNT" and 64-byte lines) and the 128-byte record that starts with
// "SAUCE00". Numbers in the record are little-endian; text fields are padded with blanks.
#pragma once

#include <cstdint>
#include <string>

constexpr size_t kSauceSize = 128;        // bytes of the record
constexpr size_t kSauceCommentLine = 64;  // bytes of one comment line
constexpr uint8_t kEndOfFile = 0x1A;      // DOS text end; readers stop at it

// The fields of the record that a picture's reader needs.
struct SauceInfo {
  bool present = false;
  int data_type = 0;       // 1 character-based (ANSI, ASCII), 5 binary text
  int file_type = 0;       // with data type 1: 1 ANSI
  int width = 0;           // columns (TInfo1), 0 when the editor left it open
  int height = 0;          // rows (TInfo2)
  uint8_t flags = 0;       // bit 0 bright backgrounds in place of blink
  uint32_t file_size = 0;  // the picture's bytes in front of the 0x1A, 0 when left open
  std::string font;        // TInfoS: the font the picture is drawn for, "" when left open
};

constexpr uint8_t kSauceBrightBackgrounds = 0x01;  // the flag bit: the top attribute bit is bright

// How many of the file's first bytes are the picture: the record and its comment block are cut
// off when the file ends in a record, then everything from the first 0x1A on. The record's file
// size is not taken for the end: where it disagrees, it is mostly stale. `info` receives the
// record.
size_t PictureSize(const std::string& file, SauceInfo* info);

// The picture's bytes of a whole file (PictureSize).
std::string StripSauce(const std::string& file, SauceInfo* info);

// A record for a character picture of `width` x `height` cells whose bytes before the 0x1A
// number `file_size`; `title` is cut to 35 characters, the date and the rest stay blank.
std::string SauceRecord(const std::string& title, uint32_t file_size, int data_type, int file_type,
                        int width, int height);

// Sets the iCE flag of a record made by SauceRecord: its blinking cells are bright backgrounds.
void MarkSauceBrightBackgrounds(std::string& record);
