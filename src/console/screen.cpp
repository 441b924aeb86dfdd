#include "console/screen.h"

#include "console/bright_backgrounds.h"
#include "console/console.h"
#include "dos/error_sites.h"

RecordFile ScreenFile;
ScreenRecord ScreenBuffer;

void DrawScreen(const ScreenRecord& record) {
  SetBrightBackgrounds(HasBrightBackgrounds(record));
  ClearScreen();
  for (int k = 0; k < kScreenRecordChars; ++k) {
    // The attribute is loaded before the row test, so the character the drawing stops at leaves
    // its attribute in CurrentAttr too.
    CurrentAttr = record.attrs[k];
    if (CursorRow() == 24) return;
    PutChar(record.chars[k]);
  }
}

void ShowScreen(uint8_t id) {
  SeekRecord(ScreenFile, id, site::kScreenFileSeek);
  ReadRecord(ScreenFile, &ScreenBuffer, site::kScreenFileRead);
  DrawScreen(ScreenBuffer);
}
