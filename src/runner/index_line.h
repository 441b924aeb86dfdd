// One line of the spool's index.jsonl: a JSON object per delivered application. Its strings come
// partly from outside (TERM, the remote address), so every string is escaped: quotes,
// backslashes and control characters, and bytes that are not UTF-8 are written as \u00XX.
#pragma once

#include <time.h>

#include <optional>
#include <string>
#include <string_view>

struct IndexEntry {
  std::string file;  // the name in the spool
  std::string tag;   // the letters and digits of qel-TAG.app
  std::string session;
  time_t start = 0;                   // UTC seconds
  std::optional<time_t> end;          // unknown for a session whose runner was killed
  std::optional<std::string> remote;  // none: not known
  std::optional<std::string> term;    // none: TERM unset
  std::optional<std::string> board_user, board_node;  // a board's visitor's; none elsewhere
  std::optional<int> exit_status;                     // none: not known (recovered)
  bool recovered = false;                             // delivered later, from a session left behind
};

// Appends `text` as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text);

// The entry as one JSON object and a line feed.
std::string IndexLine(const IndexEntry& entry);
