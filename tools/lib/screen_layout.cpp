#include "screen_layout.h"

#include <cstdio>

#include "screen_frames.h"
#include "vga/cp437.h"

namespace {

constexpr char kFiller = '\xfa';  // the dot that fills an empty field box
constexpr int kBoxAttr = 0x05;    // magenta on black: a box that is not highlighted

// A page of questions: where its labels and boxes stand.
struct QuestionPage {
  int id;
  int label_column;
  int box_column;
  int first_row;
  std::vector<const char*> labels;  // 18 characters each, one per field row
};

const std::vector<QuestionPage>& QuestionPages() {
  static const std::vector<QuestionPage> pages = {
      {5,
       8,
       27,
       17,
       {"Handle::::::::::::", "Real name:::::::::", "Home phone::::::::", "Home address::::::",
        "Age:::::::::::::::", "Date of birth:::::"}},
      {6,
       8,
       27,
       17,
       {"Aff groups::::::::", "Net (email) add:::", "Main occupation:::", "Computer::::::::::",
        "Hobby:::::::::::::", "Any comments::::::"}},
      {8,
       7,
       26,
       19,
       {"Years experience::", "What tracker use::", "Music stules::::::", "Sound Card::::::::",
        "Any comments::::::"}},
      {9,
       8,
       27,
       19,
       {"Years experiense::", "Direction of art::", "Grafix gard:::::::", "Using programs::::",
        "Any comments::::::"}},
      {10,
       8,
       27,
       18,
       {"Board name::::::::", "Board work time:::", "Board soft::::::::", "Megs online:::::::"}},
      {11,
       8,
       27,
       18,
       {"Total amm of users", "Speed:::::::::::::", "Affl groups:::::::", "Any comments::::::"}},
  };
  return pages;
}

// The fixed texts that stand on the pictures besides labels and boxes; attributes are free.
struct FixedText {
  int id, row, column;
  const char* text;
};

constexpr FixedText kFixedTexts[] = {
    {1, 11, 26, "Here is da full members staff :"},
    {2, 13, 27, "List of supported boards :"},
    {3, 9, 22, "So, u want 2 contact with us ? No problems."},
    {3, 11, 22, "U can call 2 our affil boards , or just use"},
    {3, 13, 22, "netmail and e-mail :"},
    {5, 16, 25, "Pleaze answer thiz questions :"},
    {6, 16, 26, "Pleaze answer thiz questions :"},
    {7, 16, 24, "As those do u want to join us ?"},
    {7, 22, 23, "Use space to tag, then slam Enter."},
    {8, 16, 25, "Pleaze answer thiz questions :"},
    {8, 17, 26, "\xfa...musicians reg part...\xfa"},
    {9, 16, 25, "Pleaze answer thiz questions :"},
    {9, 17, 28, "\xfa..artists reg part..\xfa"},
    {10, 16, 25, "Pleaze answer thiz questions :"},
    {10, 17, 29, "...distro reg part...."},
    {11, 16, 25, "Pleaze answer thiz questions :"},
    {11, 17, 29, "...distro reg part...."},
};

// A label as the menu or the part selection draws it without highlight: two pieces.
struct TwoPieceLabel {
  int id, row, column;
  const char* initial;
  int initial_attr;
  const char* rest;
};

constexpr TwoPieceLabel kLabels[] = {
    {0, 18, 27, " H", 0x0D, "ow to contact with us "},
    {0, 19, 27, " M", 0x0D, "embers list           "},
    {0, 20, 27, " A", 0x0D, "pplication form       "},
    {0, 21, 27, " A", 0x05, "ffil boards           "},
    {7, 18, 34, " M", 0x0D, "usician "},
    {7, 19, 34, " A", 0x0D, "rtist   "},
    {7, 20, 34, " D", 0x0D, "istro   "},
};
constexpr int kLabelRestAttr = 0x08;  // dark grey on black

FixedCells Text(int row, int column, const std::string& text, int attr) {
  return {row, column, static_cast<int>(text.size()), text, attr};
}

// The part page's frame, columns 32-45 on rows 17-21, and the free column of the check marks.
void AddPartFrame(std::vector<FixedCells>& rules) {
  rules.push_back({17, 32, 14, "", -1});
  for (int row = 18; row <= 20; ++row) {
    rules.push_back({row, 32, 1, "", -1});
    rules.push_back(Text(row, 33, " ", -1));
    rules.push_back({row, 45, 1, "", -1});
  }
  rules.push_back({21, 32, 14, "", -1});
}

}  // namespace

std::vector<FixedCells> FixedCellsOf(int id) {
  std::vector<FixedCells> rules;
  for (const FixedText& t : kFixedTexts)
    if (t.id == id) rules.push_back(Text(t.row, t.column, t.text, -1));
  for (const TwoPieceLabel& l : kLabels)
    if (l.id == id) {
      rules.push_back(Text(l.row, l.column, l.initial, l.initial_attr));
      rules.push_back(Text(l.row, l.column + 2, l.rest, kLabelRestAttr));
    }
  for (const QuestionPage& page : QuestionPages())
    if (page.id == id)
      for (size_t k = 0; k < page.labels.size(); ++k) {
        int row = page.first_row + static_cast<int>(k);
        rules.push_back(Text(row, page.label_column, page.labels[k], -1));
        rules.push_back(Text(row, page.box_column, "[" + std::string(47, kFiller) + "]", kBoxAttr));
      }
  if (id == 7) AddPartFrame(rules);
  return rules;
}

namespace {

std::string Hex2(uint8_t value) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", value);
  return hex;
}

std::string Shown(uint8_t ch, uint8_t attr) {
  return "'" + Cp437Utf8(ch) + "' in " + Hex2(attr);
}

std::string Quoted(const std::string& cp437) {
  std::string out = "\"";
  for (char c : cp437) out += Cp437Utf8(static_cast<uint8_t>(c));
  return out + "\"";
}

// The first cell of `rule` that the source breaks, or nothing.
bool BreaksRule(const ScreenSource& source, const FixedCells& rule, LayoutProblem& problem) {
  for (int k = 0; k < rule.width; ++k) {
    int column = rule.column + k;
    const ScreenCell& c = source.cells[rule.row - 1][column - 1];
    bool glyph_ok = rule.text.empty() ? c.ch != ' ' : c.ch == static_cast<uint8_t>(rule.text[k]);
    bool attr_ok = rule.attr < 0 || c.attr == rule.attr;
    if (glyph_ok && attr_ok) continue;
    std::string wanted;
    if (rule.text.empty()) {
      wanted = "a frame glyph in columns " + std::to_string(rule.column) + "-" +
               std::to_string(rule.column + rule.width - 1);
    } else {
      wanted = Quoted(rule.text) + " from column " + std::to_string(rule.column);
      if (rule.attr >= 0) wanted += " in " + Hex2(static_cast<uint8_t>(rule.attr));
    }
    problem = {rule.row, column, "expected " + wanted + ", found " + Shown(c.ch, c.attr)};
    return true;
  }
  return false;
}

}  // namespace

std::vector<LayoutProblem> CheckLayout(const ScreenSource& source) {
  std::vector<LayoutProblem> problems;
  for (const FixedCells& rule : FixedCellsOf(source.id)) {
    LayoutProblem problem;
    if (BreaksRule(source, rule, problem)) problems.push_back(problem);
  }
  for (const LayoutProblem& problem : OpenFrames(source)) problems.push_back(problem);
  return problems;
}

std::string FormatProblem(const ScreenSource& source, const LayoutProblem& problem) {
  return source.path + ": " + ScreenName(source.id) + ", row " + std::to_string(problem.row) +
         ", column " + std::to_string(problem.column) + ": " + problem.message;
}
