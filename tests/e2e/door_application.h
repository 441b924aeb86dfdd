// A short application typed through the door, and the file it must give, laid out here line by
// line from the file's layout independently of the program's writer. Keys avoid escape
// sequences (capital P moves down, K chooses Yes), so that no split of the bytes on their way
// can change their meaning; only Esc, sent on its own, ends the run.
#pragma once

#include <string>

namespace door {

struct ShortApplication {
  std::string handle;  // four letters and digits: the tag
  bool musician;       // else the artist part
  std::string years;   // the part's first answer
};

// From the title to the menu after the file is written.
inline std::string KeysFor(const ShortApplication& a) {
  std::string keys = "\r";                                 // the title
  keys += "PP\r";                                          // the menu: item 3, the form
  keys += a.handle + "\r" + std::string(5, '\r') + "K\r";  // general page 1, then Yes
  keys += std::string(6, '\r') + "K\r";                    // general page 2
  keys += a.musician ? " \r" : "P \r";                     // the part selection
  keys += a.years + "\r" + std::string(4, '\r') + "K\r";   // the part's page
  return keys;
}

// The same application typed as lines in the line mode, each ended by Enter (CR) as a terminal
// sends it: from the title to the menu after the file is written.
inline std::string LinesFor(const ShortApplication& a) {
  std::string lines = "\r3\r";                              // the title, the form
  lines += a.handle + "\r" + std::string(5, '\r') + "y\r";  // general page 1
  lines += std::string(6, '\r') + "y\r";                    // general page 2
  lines += a.musician ? "1\r" : "2\r";                      // the part choice
  lines += a.years + "\r" + std::string(4, '\r') + "y\r";   // the part's page
  return lines;
}

inline std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

inline std::string AnswerLine(const std::string& label, const std::string& answer) {
  std::string line = label + "[" + answer;
  if (answer.size() < 46) line += std::string(46 - answer.size(), '\xfa');
  return line + "]";
}

inline std::string ExpectedFile(const ShortApplication& a) {
  const std::string sq = "\xfe";
  std::string lines[] = {
      Blanks(1),
      Blanks(23) + "\xdc" + Blanks(47),
      Blanks(20) + "\xdc\xdb\xdf" + Blanks(2) + "ZelvoranthiquE application file ." + Blanks(12),
      Blanks(21) + "\xdf\xdb\xdc\xfe" + Blanks(45),
      Blanks(1),
      Blanks(30) + sq + " General Part " + sq + Blanks(6),
      Blanks(1),
  };
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  const char* general[] = {
      "Handle::::::::::::", "Real Name:::::::::", "Home phone::::::::", "Home Address::::::",
      "Age:::::::::::::::", "Date of birth:::::", "Affl groups:::::::", "Net (e-mail) add::",
      "Main occupation:::", "Computer::::::::::", "Hobby:::::::::::::", "Any Comments::::::"};
  for (int i = 0; i < 12; ++i) file += AnswerLine(general[i], i == 0 ? a.handle : "") + "\r\n";
  file += Blanks(1) + "\r\n";
  if (a.musician) {
    file += Blanks(28) + sq + " Musician reg Part " + sq + Blanks(5) + "\r\n" + Blanks(1) + "\r\n";
    const char* labels[] = {"Years experience::", "What tracker use::", "Music styles::::::",
                            "Sound card::::::::", "Any comments::::::"};
    for (int i = 0; i < 5; ++i) file += AnswerLine(labels[i], i == 0 ? a.years : "") + "\r\n";
    file += Blanks(1) + "\r\n";
  } else {
    file += Blanks(30) + sq + " Artist reg Part " + sq + Blanks(5) + "\r\n" + Blanks(1) + "\r\n";
    const char* labels[] = {"Years experience::", "Direction of art::", "Grafix card:::::::",
                            "Using programs::::", "Any comments::::::"};
    for (int i = 0; i < 5; ++i) file += AnswerLine(labels[i], i == 0 ? a.years : "") + "\r\n";
  }
  file += Blanks(8) + "\r\n" + Blanks(8) + "\r\n";
  file += " So, u may upleech thiz file directly to our boards or send it 2 us via\r\n";
  file += " netmail or e-mail...\r\n";
  file += Blanks(8) + "\r\n";
  file += " Screens drawn by Morkh of ZelvoranthiquE\r\n";
  return file;
}

}  // namespace door
