// Whole applications as an applicant types them, page by page, into the real program in tmux
// (e2e/tmux_harness.h), and the hand-made files (tests/e2e/fixtures) they must give, byte for
// byte. Used by the end-to-end tests of the terminal build and of the Windows build under wine.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/tmux_harness.h"

namespace e2e {

// One thing typed: literal text (UTF-8) or a tmux key name such as "Enter" or "BSpace".
struct Input {
  bool is_key;
  std::string value;
};

inline Input Type(const std::string& text) {
  return {false, text};
}
inline Input Press(const std::string& key) {
  return {true, key};
}

// A stretch of typing: it starts once every text of `shown` is on the screen, and its inputs go
// out at once; the program keeps keys typed ahead (during fades and echo animations) in order.
struct Step {
  const char* what;                // for failure messages
  std::vector<std::string> shown;  // texts that must all be on the screen first
  std::vector<Input> inputs;
};

// The prompt that closes a page: Left chooses Yes, Enter confirms.
inline const std::vector<Input> kYes = {Press("Left"), Press("Enter")};

inline std::vector<Input> Join(std::vector<Input> first, const std::vector<Input>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Each answer typed (nothing for an empty one) and closed by Enter; Enter in the last field
// opens the prompt.
inline std::vector<Input> Answers(const std::vector<std::string>& answers) {
  std::vector<Input> inputs;
  for (const std::string& answer : answers) {
    if (!answer.empty()) inputs.push_back(Type(answer));
    inputs.push_back(Press("Enter"));
  }
  return inputs;
}

// Lines typed into the line mode: each line's text, then Enter (nothing else for an empty one).
inline std::vector<Input> Lines(const std::vector<std::string>& lines) {
  std::vector<Input> inputs;
  for (const std::string& line : lines) {
    if (!line.empty()) inputs.push_back(Type(line));
    inputs.push_back(Press("Enter"));
  }
  return inputs;
}

// A character's echo takes 400 ms and a Backspace's 300 ms; give the program twice that, and
// room for a fade (1.9 s each way) and a slow machine.
inline double SecondsFor(const std::vector<Input>& inputs) {
  double seconds = 20;
  for (const Input& input : inputs) {
    if (input.is_key)
      seconds += 0.6;
    else
      seconds += 0.8 * static_cast<double>(input.value.size());  // bytes: at least the characters
  }
  return seconds;
}

inline std::string ScreenDump(TmuxRun& run) {
  std::string dump;
  for (const std::string& line : run.Screen()) dump += "|" + line + "\n";
  return dump;
}

inline bool AllShown(TmuxRun& run, const std::vector<std::string>& texts) {
  std::vector<std::string> screen = run.Screen();
  for (const std::string& text : texts) {
    bool found = false;
    for (const std::string& line : screen) found = found || line.find(text) != std::string::npos;
    if (!found) return false;
  }
  return true;
}

inline void Send(TmuxRun& run, const std::vector<Input>& inputs) {
  for (const Input& input : inputs) {
    if (input.is_key)
      run.Keys({input.value});
    else
      run.Text(input.value);
  }
}

// Runs the steps in order; each waits for its screen as long as the typing before it needs.
// Returns false (after a failure naming the step, with the screen) when a screen does not come.
inline bool RunSteps(TmuxRun& run, const std::vector<Step>& steps, double seconds) {
  for (const Step& step : steps) {
    if (!run.WaitUntil([&] { return AllShown(run, step.shown); }, seconds)) {
      ADD_FAILURE() << step.what << ": not on the screen after " << seconds << " s:\n"
                    << ScreenDump(run);
      return false;
    }
    Send(run, step.inputs);
    seconds = SecondsFor(step.inputs);
  }
  return true;
}

// A fixture: the file as UTF-8 text with LF line ends, so that it reads as the file looks. The
// few CP437 characters an application file holds are mapped back here, by a table of this test's
// own; any other non-ASCII character in a fixture is an error.
inline std::string Fixture(const std::string& name) {
  std::string path = std::string(QEL_SOURCE_DIR) + "/tests/e2e/fixtures/" + name;
  std::string text = e2e::ReadWholeFile(path);
  if (text.empty()) ADD_FAILURE() << "fixture missing or empty: " << path;
  static const std::vector<std::pair<std::string, char>> kCp437 = {
      {"\u00b7", '\xFA'}, {"\u2584", '\xDC'}, {"\u2588", '\xDB'}, {"\u2580", '\xDF'},
      {"\u25a0", '\xFE'}, {"\u00e9", '\x82'}, {"\u00fc", '\x81'}};
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      bytes += "\r\n";
      ++i;
      continue;
    }
    if (c < 0x80) {
      bytes += static_cast<char>(c);
      ++i;
      continue;
    }
    bool mapped = false;
    for (const auto& [utf8, code] : kCp437) {
      if (text.compare(i, utf8.size(), utf8) == 0) {
        bytes += code;
        i += utf8.size();
        mapped = true;
        break;
      }
    }
    if (!mapped) {
      ADD_FAILURE() << name << ": no CP437 mapping for the character at byte " << i;
      return "";
    }
  }
  return bytes;
}

// Non-printable bytes as \xNN, a run of one such byte as \xNN*count.
inline std::string Escaped(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    size_t run = 1;
    while (i + run < line.size() && line[i + run] == line[i]) ++run;
    if (c >= 32 && c < 127) {
      out.append(run, static_cast<char>(c));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
      if (run > 1) out += "*" + std::to_string(run);
    }
    i += run;
  }
  return out;
}

// "" when the two agree byte for byte, else the first line (split at LF) that differs.
inline std::string FirstDifference(const std::string& actual, const std::string& expected) {
  if (actual == expected) return "";
  size_t a = 0, e = 0;
  for (int line = 1;; ++line) {
    size_t a_end = actual.find('\n', a), e_end = expected.find('\n', e);
    std::string got = actual.substr(a, a_end == std::string::npos ? a_end : a_end - a + 1);
    std::string want = expected.substr(e, e_end == std::string::npos ? e_end : e_end - e + 1);
    if (got != want || a_end == std::string::npos || e_end == std::string::npos)
      return "line " + std::to_string(line) + ":\n  got  \"" + Escaped(got) + "\"\n  want \"" +
             Escaped(want) + "\"";
    a = a_end + 1;
    e = e_end + 1;
  }
}

inline std::string DirectoryListing(TmuxRun& run) {
  std::string list;
  for (const auto& entry : std::filesystem::directory_iterator(run.dir().path()))
    list += "  " + entry.path().filename().string() + "\n";
  return list;
}

inline void ExpectFile(TmuxRun& run, const std::string& name, const std::string& fixture) {
  std::string written = run.dir().File(name);
  ASSERT_FALSE(written.empty()) << name << " was not written; the directory holds:\n"
                                << DirectoryListing(run);
  std::string difference = FirstDifference(written, Fixture(fixture));
  EXPECT_TRUE(difference.empty()) << name << " differs from " << fixture << " at " << difference;
}

inline const std::string kAddress47 = "Flat 9, 1234 Long Lane, Old Harbour, Westmarch.";
inline const std::string kGroups45 = "Fuzion, Kosmic Rays, Dune Lab and Inner Space";
inline const std::string kNet46 = "zr0@harbour.example.org or 2:345/67.8 fidonet.";

// The three-part application of the fixture three_parts.app.txt as the line mode's lines: its
// two general pages' answers, and the three parts' pages, each closed by its yes.
inline const std::vector<std::string> kThreePartFirstPage = {
    "Z\u00e9-r0!", "J\u00fcrgen Wolf", "", kAddress47, "23", "01.02.1974"};
inline const std::vector<std::string> kThreePartSecondPage = {
    kGroups45, kNet46, "student", "486DX2/66, GUS", "tracking", "none"};
inline const std::vector<std::string> kThreePartPartPages = {
    "3", "FT2",       "techno", "GUS",     "",     "y", "5",   "pixel", "ET4000", "DPaint", "hi",
    "y", "Dark Side", "23-07",  "Maximus", "1200", "y", "150", "28800", "none",   "bye",    "y"};

inline std::vector<std::string> Concatenated(std::vector<std::vector<std::string>> pieces) {
  std::vector<std::string> all;
  for (const auto& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// The whole of it from the title to the menu after it is saved: the form chosen, the pages
// answered yes, the three parts chosen.
inline std::vector<std::string> ThreePartLines() {
  return Concatenated({{"", "3"},
                       kThreePartFirstPage,
                       {"y"},
                       kThreePartSecondPage,
                       {"y", "1 2 3"},
                       kThreePartPartPages});
}

// The first application, all three parts tagged. The handle "Zé-r0!" gives Z, r and 0 to the tag
// (é, the hyphen and the ! are passed over) and the real name the fourth character, J.
inline std::vector<Step> ThreePartApplication() {
  return {
      {"the menu", {"main menu"}, {Press("Down"), Press("Down"), Press("Enter")}},
      {"general page 1",
       {"general questions  1/2", "Pleaze answer thiz questions :"},
       {Type("Z\u00e9-r0!x"), Press("BSpace"), Press("Enter"),  // the x taken back
        Type("J\u00fcrgen Wolf"), Press("Enter"),
        Press("Enter"),                          // home phone left empty
        Type(kAddress47 + "X"), Press("Enter"),  // the 48th character is dropped
        Type("23")}},
      {"general page 1 after the address",
       // Backspace leaves a filler dot behind the handle; the box shows 47 characters only.
       {"[Z\u00e9-r0!\u00b7", "[" + kAddress47 + "]", "[23\u00b7"},
       {Press("Enter"), Type("01.02.1973"), Press("Enter"),
        Press("Enter"),  // Enter alone answers No: back in the date of birth
        Press("BSpace"), Type("4"), Press("Enter"), Press("Left"), Press("Enter")}},
      {"general page 2",
       {"general questions  2/2"},
       Join(Answers({kGroups45, kNet46, "student", "486DX2/66, GUS", "tracking", "none"}), kYes)},
      {"the part selection",
       {"As those do u want to join us ?"},
       {Press("Space"), Press("Down"), Press("Space"), Press("Down"), Press("Space"),
        Press("Enter")}},
      {"the musician page",
       {"...musicians reg part..."},
       Join(Answers({"3", "FT2", "techno", "GUS", ""}), kYes)},
      {"the artist page",
       {"..artists reg part.."},
       Join(Answers({"5", "pixel", "ET4000", "DPaint", "hi"}), kYes)},
      {"distro page 1",
       {"distro  1/2"},
       Join(Answers({"Dark Side", "23-07", "Maximus", "1200"}), kYes)},
      {"distro page 2", {"distro  2/2"}, Join(Answers({"150", "28800", "none", "bye"}), kYes)},
      {"the menu after the first application", {"main menu"}, {}},
  };
}

// The second application in the same run: every page starts empty again, only the artist part
// is tagged, and a handle of four letters and more makes the tag alone.
inline std::vector<Step> ArtistOnlyApplication() {
  return {
      {"the menu", {"main menu"}, {Press("Enter")}},  // item 3 is still current
      {"general page 1 again",
       {"general questions  1/2"},
       Join(Answers({"Nova7", "Q", "", "", "", ""}), kYes)},
      {"general page 2 again",
       {"general questions  2/2"},
       Join(Answers({"", "", "", "", "", ""}), kYes)},
      {"the part selection again",
       {"As those do u want to join us ?"},
       {Press("Down"), Press("Space"), Press("Enter")}},
      {"the artist page again",
       {"..artists reg part.."},
       Join(Answers({"1", "", "", "", ""}), kYes)},
      {"the menu after the second application", {"main menu"}, {}},
  };
}

}  // namespace e2e
