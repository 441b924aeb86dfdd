// An application file read back: what the table shows of it, and its text made safe for a
// terminal.
#include "runner/application_text.h"

#include <gtest/gtest.h>

#include <string>

#include "runner/spool_reading.h"

namespace {

// An answer line as the program writes it: label, bracket, answer, filler to 46, bracket, CR LF.
std::string AnswerLine(const std::string& label, const std::string& answer) {
  std::string filler(answer.size() < 46 ? 46 - answer.size() : 0, '\xfa');
  return label + "[" + answer + filler + "]\r\n";
}

std::string Application(const std::string& handle, const std::string& address,
                        const std::string& parts) {
  std::string file = " \r\n                              \xfe General Part \xfe      \r\n \r\n";
  file += AnswerLine("Handle::::::::::::", handle);
  file += AnswerLine("Real Name:::::::::", "Someone");
  file += AnswerLine("Net (e-mail) add::", address);
  file += AnswerLine("Any Comments::::::", "Handle::::::::::::[not this]");
  file += " \r\n";
  for (char part : parts) {
    if (part == 'M') file += "                            \xfe Musician reg Part \xfe     \r\n";
    if (part == 'A') file += "                              \xfe Artist reg Part \xfe     \r\n";
    if (part == 'D') file += "                             \xfe Distro reg Part \xfe     \r\n";
    file += " \r\n" + AnswerLine("Any comments::::::", "\xfe Distro reg Part \xfe") + " \r\n";
  }
  return file + "        \r\n Screens drawn by Morkh of ZelvoranthiquE\r\n";
}

TEST(ApplicationText, TheSummaryTakesTheGeneralAnswersAndThePartsFromTheirHeadings) {
  struct Case {
    std::string handle, address, parts, handle_seen, parts_seen;
  };
  const Case cases[] = {
      {"Z\x82-r0!", "zr0@harbour.example.org", "MAD", "Z\x82-r0!", "musician artist distro"},
      {"Nova7", "", "A", "Nova7", "artist"},
      {"", "", "", "", "-"},
      {"dots\xfa\xfa", "a@b", "MD", "dots", "musician distro"},  // its own dots go with the filler
      {std::string(47, 'W'), "x", "D", std::string(47, 'W'), "distro"},  // no filler at all
  };
  for (const Case& c : cases) {
    ApplicationSummary s = SummarizeApplication(Application(c.handle, c.address, c.parts));
    EXPECT_EQ(s.handle, c.handle_seen) << c.handle;
    EXPECT_EQ(s.address, c.address) << c.handle;
    EXPECT_EQ(PartsChosen(s), c.parts_seen) << c.handle;
  }
}

TEST(ApplicationText, EveryByteButTheLineEndsBecomesAGlyph) {
  // An answer with the control codes an applicant can type, a lone LF and CR among them.
  std::string bytes = AnswerLine("Handle::::::::::::", "a\tb\x07\x1b[2J\nc\rd\x7f\x9b") + "x";
  std::string text = ApplicationUtf8(bytes);
  std::string filler;
  for (int i = 0; i < 46 - 14; ++i) filler += "·";
  EXPECT_EQ(text, "Handle::::::::::::[a○b•←[2J◙c♪d⌂¢" + filler + "]\nx\n");
  for (unsigned char c : text) EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);
  EXPECT_EQ(ApplicationUtf8(""), "");
}

TEST(ApplicationText, TheListShowsOneRowPerApplicationName) {
  std::string bytes = Application("Z\x82-r0!", "zr0@harbour.example.org", "MA");
  std::string row = ListRow("20261222T171029Z-5a55c9f8449c-qel-Zr0J.1.app", bytes);
  EXPECT_EQ(row,
            "2026-12-22 17:10:29  Zr0J  Zé-r0!                musician artist         "
            "zr0@harbour.example.org                   "
            "20261222T171029Z-5a55c9f8449c-qel-Zr0J.1.app\n");
  // Columns keep their width whatever the answers hold: a long one is cut with an ellipsis.
  std::string wide = ListRow("20261222T171029Z-5a55c9f8449c-qel-W.app",
                             Application(std::string(30, '\x1b'), std::string(47, 'a'), ""));
  std::string arrows;
  for (int i = 0; i < 19; ++i) arrows += "←";
  EXPECT_NE(wide.find("  W     " + arrows + "…  -  "), std::string::npos) << wide;
  EXPECT_NE(wide.find(std::string(39, 'a') + "…  "), std::string::npos) << wide;
  const char* not_ours[] = {"index.jsonl",
                            ".qel-1234.tmp",
                            "20261222T171029Z-qel-Zr0J.app",
                            "20261222T171029Z-5a55c9f8\x1b-qel-Zr0J.app",
                            "2026122xT171029Z-5a55c9f8449c-qel-Zr0J.app",
                            "20261222T171029Z-5a55c9f8449c-qel-Z_r.app"};
  for (const char* name : not_ours) EXPECT_EQ(ListRow(name, bytes), "") << name;
}

// Files no run of qel writes, as a joined host's spool could hold them: refused by every reader,
// so that no answer stands in for another's column, and no answer is longer than its field.
TEST(ApplicationText, FilesQelNeverWritesAreRefused) {
  const std::string good = Application("Nova7", "nova@example.org", "A");
  EXPECT_EQ(ApplicationProblem(good), "");
  EXPECT_EQ(ApplicationProblem(Application(std::string(47, 'W'), "\n\x07\t", "MAD")), "");
  const std::string forged_line = AnswerLine("Net (e-mail) add::", "forged@evil");
  const std::string cases[] = {
      // A CR LF inside the handle's answer makes a line of its own.
      Application("x]\r\n" + forged_line.substr(0, forged_line.size() - 2), "real@x", ""),
      // The same with every line of its right width: the address answered twice.
      AnswerLine("Handle::::::::::::", "x") + forged_line + Application("y", "real@x", ""),
      Application("a\rb", "real@x", ""),                    // a CR that ends no line
      Application(std::string(900000, 'h'), "real@x", ""),  // a handle past its field
  };
  for (const std::string& bytes : cases) {
    EXPECT_NE(ApplicationProblem(bytes), "") << bytes.substr(0, 200);
    ApplicationSummary s = SummarizeApplication(bytes);
    EXPECT_LE(s.handle.size(), 47u);
  }
  ApplicationSummary cut = SummarizeApplication(Application(std::string(900000, 'h'), "a", ""));
  EXPECT_EQ(cut.handle, "") << "a line past the field's width is no answer";
}

}  // namespace
