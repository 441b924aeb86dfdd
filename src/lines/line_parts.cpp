#include "lines/line_parts.h"

#include <string>
#include <vector>

#include "console/screen.h"
#include "lines/line_talk.h"
#include "lines/screen_words.h"
#include "output/application_record.h"

namespace {

constexpr int kFirstItemRow = 18;  // Musician; Artist and Distro below it
constexpr int kItemColumn = 34;    // each item is 10 characters
constexpr int kItemWidth = 10;

// The numbers in `line`, parted by blanks or commas, as flags by RegPart; false with `wrong` set
// to the first piece that is not 1, 2 or 3.
bool ParseParts(const std::string& line, bool (&chosen)[3 + 1], std::string& wrong) {
  std::string piece;
  for (size_t i = 0; i <= line.size(); ++i) {
    char c = i < line.size() ? line[i] : ' ';
    if (c != ' ' && c != ',' && c != '\t') {
      piece += c;
      continue;
    }
    if (piece.empty()) continue;
    int number = ChoiceNumber(piece, 3);
    if (number == 0) {
      wrong = piece;
      return false;
    }
    chosen[number] = true;
    piece.clear();
  }
  return true;
}

}  // namespace

void ChooseRegParts(LineDevice& io) {
  ShowScreen(SCR_PARTS);
  for (bool& flag : Application.tagged) flag = false;
  std::vector<std::string> names;
  for (int part = Musician; part <= Distro; ++part)
    names.push_back(RowWords(kFirstItemRow + part - 1, kItemColumn, kItemColumn + kItemWidth - 1));
  Say(io, "");
  Say(io, ScreenWords(1, kFirstItemRow - 1));
  Say(io, NumberedList(names));
  for (;;) {
    std::string line = Simplified(AskSurely(
        io, "Type the numbers of the parts you join, parted by blanks (for example 1 3): "));
    bool chosen[3 + 1] = {};
    std::string wrong;
    if (!ParseParts(line, chosen, wrong)) {
      Say(io, Quoted(wrong) + " is not one of the numbers 1, 2 and 3.");
      continue;
    }
    if (!chosen[Musician] && !chosen[Artist] && !chosen[Distro]) {
      Say(io, "Choose at least one part: type one or more of the numbers 1, 2 and 3.");
      continue;
    }
    std::string joined;
    for (int part = Musician; part <= Distro; ++part) {
      Application.tagged[part] = chosen[part];
      if (chosen[part]) joined += (joined.empty() ? "" : ", ") + names[part - 1];
    }
    Say(io, "Parts chosen: " + joined + ".");
    return;
  }
}
