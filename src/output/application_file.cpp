// The application file writer: names the file after the applicant and lays out the banner, the
// general answers, the blocks of the tagged parts and the closing lines.
#include "output/application_file.h"

#include <string>
#include <string_view>

#include "dos/dos_file.h"
#include "dos/error_sites.h"

namespace {

TextFile AppFile;  // the application file; open only while WriteApplicationFile runs

constexpr char kFiller = '\xFA';       // CP437 250, middle dot
constexpr char kSmallSquare = '\xFE';  // CP437 254, frames the part titles
constexpr int kTagMax = 4;             // characters of the tag; keeps the name within 8.3

constexpr std::string_view kBlanks =
    "                                                                                ";

// File labels, in writing order; each is 18 characters.
constexpr const char* kGeneralLabels[12] = {
    "Handle::::::::::::", "Real Name:::::::::", "Home phone::::::::", "Home Address::::::",
    "Age:::::::::::::::", "Date of birth:::::", "Affl groups:::::::", "Net (e-mail) add::",
    "Main occupation:::", "Computer::::::::::", "Hobby:::::::::::::", "Any Comments::::::"};
constexpr const char* kMusicianLabels[5] = {
    "Years experience::", "What tracker use::", "Music styles::::::", "Sound card::::::::",
    "Any comments::::::"};
constexpr const char* kArtistLabels[5] = {
    "Years experience::", "Direction of art::", "Grafix card:::::::", "Using programs::::",
    "Any comments::::::"};
constexpr const char* kDistroLabels[8] = {
    "Board name::::::::", "Board work time:::", "Board soft::::::::", "Megs online:::::::",
    "Total amm of users", "Speed:::::::::::::", "Affl groups:::::::", "Any comments::::::"};

void Write(std::string_view text) {
  WriteText(AppFile, text.data(), text.size(), site::kAppFileWrite);
}

void EndLine() {
  Write("\r\n");
}

// A blank line is one blank, never empty.
void WriteBlankLine() {
  Write(" \r\n");
}

void WriteEightBlanksLine() {
  Write(kBlanks.substr(0, 8));
  EndLine();
}

// `lead` blanks, `middle`, `trail` blanks, CR LF: every line of the banner and the part titles.
void WriteFramedLine(int lead, std::string_view middle, int trail) {
  Write(kBlanks.substr(0, lead));
  Write(middle);
  Write(kBlanks.substr(0, trail));
  EndLine();
}

// A part title: the name between two small squares.
void WriteTitleLine(int lead, std::string_view title, int trail) {
  std::string middle;
  middle += kSmallSquare;
  middle += title;
  middle += kSmallSquare;
  WriteFramedLine(lead, middle, trail);
}

// `answers` is numbered from 1 as in ApplicationRecord; labels[0] belongs to answers[1].
void WriteAnswerLines(const char* const* labels, const FieldText* answers, int count) {
  for (int number = 1; number <= count; ++number) {
    Write(labels[number - 1]);
    WriteFieldLine(answers[number]);
  }
}

bool IsAsciiLetterOrDigit(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

void WriteBanner() {
  WriteBlankLine();
  WriteFramedLine(23, "\xDC", 47);
  WriteFramedLine(20, "\xDC\xDB\xDF  ZelvoranthiquE application file .", 12);
  WriteFramedLine(21, "\xDF\xDB\xDC\xFE", 45);
  WriteBlankLine();
  WriteTitleLine(30, " General Part ", 6);
  WriteBlankLine();
}

// The blocks of the tagged parts in RegPart order. The artist block has no closing blank line.
void WritePartBlocks() {
  if (Application.tagged[Musician]) {
    WriteTitleLine(28, " Musician reg Part ", 5);
    WriteBlankLine();
    WriteAnswerLines(kMusicianLabels, Application.musician, 5);
    WriteBlankLine();
  }
  if (Application.tagged[Artist]) {
    WriteTitleLine(30, " Artist reg Part ", 5);
    WriteBlankLine();
    WriteAnswerLines(kArtistLabels, Application.artist, 5);
  }
  if (Application.tagged[Distro]) {
    WriteTitleLine(29, " Distro reg Part ", 5);
    WriteBlankLine();
    WriteAnswerLines(kDistroLabels, Application.distro, 8);
    WriteBlankLine();
  }
}

void WriteClosingLines() {
  WriteEightBlanksLine();
  WriteEightBlanksLine();
  Write(" So, u may upleech thiz file directly to our boards or send it 2 us via\r\n");
  Write(" netmail or e-mail...\r\n");
  WriteEightBlanksLine();
  Write(" Screens drawn by Morkh of ZelvoranthiquE\r\n");
}

}  // namespace

std::string ApplicationFileName() {
  std::string tag;
  for (const FieldText* answer : {&Application.general[1], &Application.general[2]}) {
    for (char c : answer->view()) {
      if (tag.size() < kTagMax && IsAsciiLetterOrDigit(static_cast<uint8_t>(c))) tag += c;
    }
  }
  return "qel-" + tag + ".app";
}

void WriteFieldLine(const FieldText& answer) {
  Write("[");
  Write(answer.view());
  for (int k = answer.length + 1; k <= FILE_FIELD_WIDTH; ++k) Write(std::string_view(&kFiller, 1));
  Write("]");
  EndLine();
}

void WriteApplicationFile() {
  std::string name = ApplicationFileName();
  CreateTextFile(AppFile, name.c_str(), site::kAppFileCreate);
  WriteBanner();
  WriteAnswerLines(kGeneralLabels, Application.general, 12);
  WriteBlankLine();
  WritePartBlocks();
  WriteClosingLines();
  CloseTextFile(AppFile, site::kAppFileClose);
}
