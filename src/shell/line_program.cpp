#include "shell/line_program.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "dos/error_sites.h"
#include "lines/line_application.h"
#include "lines/line_talk.h"
#include "lines/screen_words.h"
#include "shell/credits.h"
#include "shell/extract_screens.h"

namespace {

constexpr int kFirstMenuRow = 18;  // item 1; items 2-4 below it
constexpr int kMenuColumn = 27;    // each label is 24 characters
constexpr int kMenuWidth = 24;
constexpr int kLastPictureRow = 23;
constexpr int kTitleKeyRow = 20;  // "press any key...": the line mode asks for Enter instead

// Each menu item and the screen it opens; 0 for the application form.
constexpr uint8_t kItemScreens[4] = {SCR_CONTACT, SCR_MEMBERS, 0, SCR_BOARDS};
constexpr int kApplicationItem = 3;

// Draws screen `id` on the adapter and says its words down to row `last_row`.
void SayScreen(LineDevice& io, uint8_t id, int last_row = kLastPictureRow) {
  ShowScreen(id);
  Say(io, "");
  Say(io, ScreenWords(1, last_row));
}

void StartUp(LineDevice& io) {
  ExtractScreens();
  SetTextBackground(0);
  OpenRecordFile(ScreenFile, kScreenFileName, SCREEN_RECORD_SIZE, FileAccess::kReadWrite,
                 site::kScreenFileOpen);
  Say(io, "qel " QEL_VERSION ", the ZelvoranthiquE info and application disk, in lines of text.");
  SayScreen(io, SCR_TITLE, kTitleKeyRow - 1);
  std::string ignored;
  if (!Ask(io, "Press Enter to go on. ", ignored)) io.InputEnded();
}

// The menu's words above its labels, then the labels as a numbered list; the words only the first
// time, so that coming back reads the choices alone.
void SayMenu(LineDevice& io, bool first) {
  ShowScreen(SCR_MENU);
  Say(io, "");
  if (first) {
    Say(io, ScreenWords(1, kFirstMenuRow - 1));
  }
  std::vector<std::string> labels;
  for (int item = 1; item <= 4; ++item)
    labels.push_back(RowWords(kFirstMenuRow + item - 1, kMenuColumn, kMenuColumn + kMenuWidth - 1));
  Say(io, NumberedList(labels));
}

// The item chosen, 1-4, or 0 to leave (q, or the end of the input).
int ChooseItem(LineDevice& io) {
  for (;;) {
    std::string line;
    if (!Ask(io, "Type a number from 1 to 4 and press Enter, or q to leave: ", line)) return 0;
    std::string choice = Simplified(line);
    if (choice == "q" || choice == "quit") return 0;
    if (int item = ChoiceNumber(choice, 4)) return item;
    Say(io, Quoted(choice) + " is not on the menu; type 1, 2, 3 or 4, or q.");
  }
}

void ViewInfoScreen(LineDevice& io, uint8_t id) {
  SayScreen(io, id);
  std::string ignored;
  if (!Ask(io, "Press Enter to go back to the menu. ", ignored)) io.InputEnded();
}

void RunMenu(LineDevice& io) {
  for (bool first = true;; first = false) {
    SayMenu(io, first);
    int item = ChooseItem(io);
    if (item == 0) return;
    if (item == kApplicationItem)
      RunLineApplication(io);
    else
      ViewInfoScreen(io, kItemScreens[item - 1]);
  }
}

// The screen mode's exit without its art: the credits, then the screen file goes.
[[noreturn]] void ExitSequence(LineDevice& io) {
  CloseRecordFile(ScreenFile, site::kScreenFileClose);
  Say(io, "");
  Say(io, {Trimmed(kCoderCredit), Trimmed(kArtistCredit)});
  DeleteScreenFile();
  ExitProgram(0, "");
}

}  // namespace

void RunLineProgram(LineDevice& io) {
  StartUp(io);
  RunMenu(io);
  ExitSequence(io);
}
