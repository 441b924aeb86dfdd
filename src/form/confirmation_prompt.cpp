#include "form/confirmation_prompt.h"

#include <string>

#include "console/console.h"
#include "console/fade.h"

namespace {

constexpr uint8_t kAttrAccent = 0x0D;        // light magenta on black
constexpr uint8_t kAttrPlain = 0x05;         // magenta on black
constexpr uint8_t kAttrChosenAccent = 0x7D;  // light magenta on light grey
constexpr uint8_t kAttrChosenPlain = 0x75;   // magenta on light grey
constexpr int kPairColumn = 42;
constexpr int kClearColumn = 41;  // the label's colon goes with the pair
constexpr int kClearWidth = 30;   // columns 41-70
constexpr int kPromptRow = 24;

struct Piece {
  const char* text;
  uint8_t attr;
};

// The label in its seven pieces, each with its whole attribute.
constexpr Piece kLabel[] = {{"I", kAttrAccent}, {"s ", kAttrPlain}, {"i", kAttrAccent},
                            {"t ", kAttrPlain}, {"c", kAttrAccent}, {"orrect", kAttrPlain},
                            {":", kAttrAccent}};

void PutPiece(const char* text, uint8_t attr) {
  CurrentAttr = attr;
  PutText(text);
}

// Yes in columns 43-45 and No in 48-49; the chosen option's five cells on light grey.
void DrawPair(bool yes) {
  MoveCursor(kPairColumn, kPromptRow);
  PutPiece(" Y", yes ? kAttrChosenAccent : kAttrAccent);
  PutPiece("es ", yes ? kAttrChosenPlain : kAttrPlain);
  PutPiece(" N", yes ? kAttrAccent : kAttrChosenAccent);
  PutPiece("o  ", yes ? kAttrPlain : kAttrChosenPlain);
}

}  // namespace

void DrawCorrectLabel(uint8_t column, uint8_t row) {
  MoveCursor(column, row);
  for (const Piece& piece : kLabel) PutPiece(piece.text, piece.attr);
}

bool SelectYesNo() {
  HideCursor();
  bool yes = false;
  // Each code counts by itself: the 0 of an extended key is a pass that changes nothing, so
  // the arrows and the capitals K and M act alike.
  do {
    DrawPair(yes);
    LastKey = GetKey();
    if (LastKey == kScanLeft) yes = true;
    if (LastKey == kScanRight) yes = false;
  } while (LastKey != kKeyEnter);
  // The last piece was "o  " in magenta on black or on light grey: black background leaves 0x05.
  SetTextBackground(0);
  MoveCursor(kClearColumn, kPromptRow);
  PutText(std::string(kClearWidth, ' '));
  ShowCursor();
  return yes;
}

bool AskCorrect() {
  DrawCorrectLabel(28, kPromptRow);
  return SelectYesNo();
}
