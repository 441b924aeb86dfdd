#include "ansi_sauce.h"

#include <algorithm>

namespace {

// Offsets of the record's fields.
constexpr size_t kVersionAt = 5;     // "00"
constexpr size_t kTitleAt = 7;       // 35 characters, then author 20, group 20, date 8
constexpr size_t kFileSizeAt = 90;   // 4 bytes
constexpr size_t kDataTypeAt = 94;   // 1 byte
constexpr size_t kFileTypeAt = 95;   // 1 byte
constexpr size_t kWidthAt = 96;      // TInfo1, 2 bytes
constexpr size_t kHeightAt = 98;     // TInfo2, 2 bytes
constexpr size_t kCommentsAt = 104;  // number of comment lines, 1 byte
constexpr size_t kFlagsAt = 105;     // 1 byte
constexpr size_t kFontAt = 106;      // TInfoS, 22 characters
constexpr size_t kTitleSize = 35;
constexpr size_t kFontSize = 22;

int Word(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8;
}

void PutLittleEndian(std::string& s, size_t at, uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) s[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

}  // namespace

size_t PictureSize(const std::string& file, SauceInfo* info) {
  *info = SauceInfo{};
  size_t end = file.size();
  if (file.size() >= kSauceSize && file.compare(file.size() - kSauceSize, 7, "SAUCE00") == 0) {
    std::string record = file.substr(file.size() - kSauceSize);
    info->present = true;
    info->data_type = static_cast<uint8_t>(record[kDataTypeAt]);
    info->file_type = static_cast<uint8_t>(record[kFileTypeAt]);
    info->width = Word(record, kWidthAt);
    info->height = Word(record, kHeightAt);
    info->flags = static_cast<uint8_t>(record[kFlagsAt]);
    info->font = record.substr(kFontAt, kFontSize);
    info->font.erase(std::min(info->font.find('\0'), info->font.size()));
    info->font.erase(info->font.find_last_not_of(' ') + 1);  // all of it where all are blanks
    for (int k = 3; k >= 0; --k)
      info->file_size = info->file_size << 8 | static_cast<uint8_t>(record[kFileSizeAt + k]);
    end -= kSauceSize;
    // The comment block stands directly in front of the record; a count that does not lead to
    // "COMNT" is a stale field, and the bytes stay picture bytes up to the 0x1A.
    size_t lines = static_cast<uint8_t>(record[kCommentsAt]);
    size_t block = 5 + lines * kSauceCommentLine;
    if (lines > 0 && end >= block && file.compare(end - block, 5, "COMNT") == 0) end -= block;
  }
  size_t eof = file.find(static_cast<char>(kEndOfFile));
  return eof < end ? eof : end;
}

std::string StripSauce(const std::string& file, SauceInfo* info) {
  return file.substr(0, PictureSize(file, info));
}

std::string SauceRecord(const std::string& title, uint32_t file_size, int data_type, int file_type,
                        int width, int height) {
  std::string record(kSauceSize, '\0');
  record.replace(0, 5, "SAUCE");
  record.replace(kVersionAt, 2, "00");
  // Title, author, group and date are text fields: blanks when unused.
  record.replace(kTitleAt, kFileSizeAt - kTitleAt, kFileSizeAt - kTitleAt, ' ');
  record.replace(kTitleAt, std::min(title.size(), kTitleSize), title, 0, kTitleSize);
  PutLittleEndian(record, kFileSizeAt, file_size, 4);
  record[kDataTypeAt] = static_cast<char>(data_type);
  record[kFileTypeAt] = static_cast<char>(file_type);
  PutLittleEndian(record, kWidthAt, static_cast<uint32_t>(width), 2);
  PutLittleEndian(record, kHeightAt, static_cast<uint32_t>(height), 2);
  const std::string font = "IBM VGA";
  record.replace(kFontAt, font.size(), font);
  return record;
}

void MarkSauceBrightBackgrounds(std::string& record) {
  record[kFlagsAt] = static_cast<char>(record[kFlagsAt] | kSauceBrightBackgrounds);
}
