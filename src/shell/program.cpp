#include "shell/program.h"

#include "console/console.h"
#include "console/fade.h"
#include "console/screen.h"
#include "dos/error_sites.h"
#include "platform/console_device.h"
#include "shell/credits.h"
#include "shell/extract_screens.h"
#include "shell/main_menu.h"

namespace {

// 31 horizontal lines, a blank and two more (CP437 196).
constexpr char kSeparator[] =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4 \xC4\xC4";
static_assert(sizeof kSeparator - 1 == 34, "the separator is 34 characters");

void LineEnd() {
  PutChar(13);
  PutChar(10);
}

void StartUp() {
  ExtractScreens();
  SetTextBackground(0);
  OpenRecordFile(ScreenFile, kScreenFileName, SCREEN_RECORD_SIZE, FileAccess::kReadWrite,
                 site::kScreenFileOpen);
  SeekRecord(ScreenFile, SCR_TITLE, site::kScreenFileSeek);
  ReadRecord(ScreenFile, &ScreenBuffer, site::kScreenFileRead);
  HideCursor();
  FadeOut();
  DrawScreen(ScreenBuffer);
  FadeIn();
  LastKey = GetKey();
  LastKey = kKeySpace;  // any key goes on, Esc included
  FadeOut();
  ShowScreen(SCR_MENU);
  FadeIn();
}

// Leaves the credits on rows 21-24 and the cursor at column 1 of row 25: each line end from
// row 25 scrolls the screen up by one.
[[noreturn]] void ExitSequence() {
  CloseRecordFile(ScreenFile, site::kScreenFileClose);
  ShowCursor();
  FadeOut();
  ClearScreen();
  CurrentAttr = 7;
  FadeIn();
  SetTextColor(8);
  MoveCursor(1, 24);
  PutText(kSeparator);
  LineEnd();
  SetTextColor(11);
  PutText(kCoderCredit);
  LineEnd();
  PutText(kArtistCredit);
  LineEnd();
  SetTextColor(8);
  PutText(kSeparator);
  LineEnd();
  CurrentAttr = 7;
  SetTextColor(7);
  DeleteScreenFile();
  ExitProgram(0, "");
}

}  // namespace

void RunProgram() {
  StartUp();
  RunMainMenu();
  ExitSequence();
}
