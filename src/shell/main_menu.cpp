#include "shell/main_menu.h"

#include "console/console.h"
#include "console/fade.h"
#include "console/screen.h"
#include "form/application_sequence.h"

uint8_t CurrentItem = 1;
uint8_t PreviousItem = 2;

namespace {

struct MenuLabel {
  const char* first;   // a blank and the initial letter
  const char* second;  // 22 characters
  uint8_t first_color;
};

// Items 1-4 on rows 18-21. The fourth initial is magenta, not light magenta.
constexpr MenuLabel kMenuLabels[4] = {
    {" H", "ow to contact with us ", 13},
    {" M", "embers list           ", 13},
    {" A", "pplication form       ", 13},
    {" A", "ffil boards           ", 5},
};

constexpr uint8_t kMenuColumn = 27;

uint8_t ItemRow(uint8_t item) {
  return static_cast<uint8_t>(17 + item);
}

void StartItem(uint8_t item) {
  switch (item) {
    case 1:
      ViewInfoScreen(SCR_CONTACT);
      break;
    case 2:
      ViewInfoScreen(SCR_MEMBERS);
      break;
    case 3:
      RunApplication();
      break;
    case 4:
      ViewInfoScreen(SCR_BOARDS);
      break;
  }
}

}  // namespace

void DrawMenuItem(uint8_t column, uint8_t row, int16_t item, bool highlighted) {
  MoveCursor(column, row);
  if (item < 1 || item > 4) return;
  const MenuLabel& label = kMenuLabels[item - 1];
  SetTextBackground(highlighted ? 7 : 0);
  SetTextColor(label.first_color);
  PutText(label.first);
  SetTextColor(8);
  PutText(label.second);
}

void ViewInfoScreen(uint8_t id) {
  FadeOut();
  ShowScreen(id);
  FadeIn();
  LastKey = GetKey();
  LastKey = kKeySpace;  // any key returns, Esc included
  FadeOut();
  ShowScreen(SCR_MENU);
  FadeIn();
}

// Keys are compared one code a pass, exactly as GetKey delivers them: an arrow takes two passes
// (its 0 prefix changes nothing), and capital P and H, being codes 80 and 72, move too.
void RunMainMenu() {
  CurrentItem = 1;
  PreviousItem = 2;
  DrawMenuItem(kMenuColumn, ItemRow(1), 1, true);
  do {
    DrawMenuItem(kMenuColumn, ItemRow(CurrentItem), CurrentItem, true);
    DrawMenuItem(kMenuColumn, ItemRow(PreviousItem), PreviousItem, false);
    LastKey = GetKey();
    if (LastKey == kScanDown && CurrentItem < 4) {
      PreviousItem = CurrentItem;
      ++CurrentItem;
    }
    if (LastKey == kScanUp && CurrentItem > 1) {
      PreviousItem = CurrentItem;
      --CurrentItem;
    }
    if (LastKey == kKeyEnter) StartItem(CurrentItem);
  } while (LastKey != kKeyEsc);
}
