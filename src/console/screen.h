// Screen records and their drawing. A record is not a grid of cells but a stream of characters
// that the teletype writer lays out, line ends included, each with its own attribute.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/dos_file.h"

constexpr size_t SCREEN_RECORD_SIZE = 4002;
constexpr int kScreenRecordChars = 2001;
constexpr int kScreenCount = 12;

// As it lies in the screen file: 2,001 character bytes in drawing order, then the attribute of
// each character at the same index.
struct ScreenRecord {
  uint8_t chars[kScreenRecordChars];
  uint8_t attrs[kScreenRecordChars];
};
static_assert(sizeof(ScreenRecord) == SCREEN_RECORD_SIZE, "a record is 4,002 bytes on disk");

// The record number in the screen file.
enum ScreenId : uint8_t {
  SCR_MENU = 0,
  SCR_MEMBERS = 1,
  SCR_BOARDS = 2,
  SCR_CONTACT = 3,
  SCR_TITLE = 4,
  SCR_GENERAL1 = 5,
  SCR_GENERAL2 = 6,
  SCR_PARTS = 7,
  SCR_MUSICIAN = 8,
  SCR_ARTIST = 9,
  SCR_DISTRO1 = 10,
  SCR_DISTRO2 = 11,
};

constexpr const char* kScreenFileName = "qel$$$$$.p$$";

// The twelve records back to back, open for the whole run; and the one record buffer that
// ShowScreen reads into.
extern RecordFile ScreenFile;
extern ScreenRecord ScreenBuffer;

// Clears the screen in CurrentAttr as the caller left it and draws `record` until the cursor
// stands on row 24. Leaves CurrentAttr at the attribute of the first character not drawn. A
// record of bright backgrounds (console/bright_backgrounds.h) turns the adapter's blink off for
// as long as it shows; any other turns it back on.
void DrawScreen(const ScreenRecord& record);

// Reads record `id` of the open ScreenFile into ScreenBuffer and draws it. A record that is not
// there fails with error 100.
void ShowScreen(uint8_t id);
