// An application file read back for its readers. The file is CP437 text with CR LF line ends;
// an answer may hold control codes the applicant typed (Tab, a lone LF, BEL, ...). Every byte
// other than a line's CR LF turns into its glyph, so nothing in the file reaches a terminal or a
// mail body as a control code.
#pragma once

#include <string>
#include <string_view>

// The glyphs of `bytes`, as UTF-8.
std::string Cp437Text(std::string_view bytes);

// The whole file as UTF-8 lines, each ended by "\n".
std::string ApplicationUtf8(std::string_view bytes);

// What a table of applications shows of one; answers are CP437 bytes as written.
struct ApplicationSummary {
  std::string handle;                                     // the Handle answer
  std::string address;                                    // the Net (e-mail) address answer
  bool musician = false, artist = false, distro = false;  // the parts chosen
};

ApplicationSummary SummarizeApplication(std::string_view bytes);

// What makes `bytes` no file qel writes, for the readers to refuse it: a CR that ends no line
// (Enter ends an answer, so none is ever typed into one), an answer line not of its fixed width,
// or a second Handle or Net (e-mail) answer, which could only stand in for the first. "" when
// there is none. A spool file crafted elsewhere (a joined host's) so never forges a column.
std::string ApplicationProblem(std::string_view bytes);

// The parts chosen as words: "musician artist distro", "-" for none.
std::string PartsChosen(const ApplicationSummary& summary);
