#include "form/part_selection.h"

#include <string>

#include "console/console.h"
#include "console/screen.h"

namespace {

constexpr int kItemColumn = 34;
constexpr int kMarkColumn = 33;
constexpr uint8_t kAttrMark = 0x0D;    // light magenta on black
constexpr uint8_t kAttrNoMark = 0x0F;  // white on black
constexpr int kWarningColumn = 20;
constexpr int kWarningRow = 24;
constexpr const char* kWarning = "U must select at least one reg part!";
constexpr int kWarningEraserWidth = 37;  // one more than the warning

struct PartItem {
  const char* initial;  // a blank and the initial letter
  const char* rest;     // the rest of the 10-cell item
};

// Indexed by RegPart; the item of part i stands on row 17 + i.
constexpr PartItem kPartItems[] = {
    {"", ""}, {" M", "usician "}, {" A", "rtist   "}, {" D", "istro   "}};

uint8_t ItemRow(int part) {
  return static_cast<uint8_t>(17 + part);
}

struct FlashStep {
  uint8_t attr;
  unsigned pause_ms;
};

// The warning brightens to light red, is held there, and dims again before it is erased.
constexpr FlashStep kWarningFlash[] = {
    {0x08, 200}, {0x04, 200}, {0x0C, 2000}, {0x04, 200}, {0x08, 0}};

// Flashes the warning and erases it; no key is read meanwhile, so keys typed now wait.
void FlashWarning() {
  for (const FlashStep& step : kWarningFlash) {
    MoveCursor(kWarningColumn, kWarningRow);
    CurrentAttr = step.attr;
    PutText(kWarning);
    if (step.pause_ms > 0) Pause(step.pause_ms);
  }
  MoveCursor(kWarningColumn, kWarningRow);
  CurrentAttr = 0x00;
  PutText(std::string(kWarningEraserWidth, ' '));
}

// The selecting state: passes until Enter or Esc. Codes count one by one, so H and P act as
// Up and Down, and an extended key's scan code acts as the code it equals (Alt+D as Space).
void SelectUntilClosed(int& current, int& previous) {
  do {
    DrawPartItem(kItemColumn, ItemRow(previous), static_cast<RegPart>(previous), false);
    DrawPartItem(kItemColumn, ItemRow(current), static_cast<RegPart>(current), true);
    MoveCursor(kMarkColumn, ItemRow(current));
    if (Application.tagged[current]) {
      CurrentAttr = kAttrMark;
      PutChar(kCheckMark);
    } else {
      CurrentAttr = kAttrNoMark;
      PutChar(' ');
    }
    LastKey = GetKey();
    if (LastKey == kScanUp && current > 1) previous = current--;
    if (LastKey == kScanDown && current < 3) previous = current++;
    if (LastKey == kKeySpace) Application.tagged[current] = !Application.tagged[current];
    if (LastKey == kKeyEnter) LastKey = kKeyEsc;
  } while (LastKey != kKeyEsc);
}

bool AnyTagged() {
  return Application.tagged[Musician] || Application.tagged[Artist] || Application.tagged[Distro];
}

}  // namespace

void DrawPartItem(uint8_t column, uint8_t row, RegPart part, bool highlighted) {
  MoveCursor(column, row);
  SetTextBackground(highlighted ? 7 : 0);
  SetTextColor(13);
  PutText(kPartItems[part].initial);
  SetTextColor(8);
  PutText(kPartItems[part].rest);
}

void SelectRegParts() {
  ShowScreen(SCR_PARTS);
  Application.tagged[Musician] = Application.tagged[Artist] = Application.tagged[Distro] = false;
  int current = 1;
  int previous = 1;
  for (;;) {
    SelectUntilClosed(current, previous);
    LastKey = kKeySpace;
    CurrentAttr = kAttrNoMark;
    if (AnyTagged()) return;
    FlashWarning();
  }
}
