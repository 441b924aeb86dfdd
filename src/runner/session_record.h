// What a session directory says about its session, in its file "session.txt", so that a later
// start can deliver what a killed runner left: the mode, the start, where the visitor came from,
// and, once the program has ended, the end and its exit status. One "key=value" line each; values
// are percent-encoded, since the remote address and TERM come from outside.
#pragma once

#include <time.h>

#include <optional>
#include <string>
#include <string_view>

constexpr char kSessionRecordName[] = "session.txt";

struct SessionRecord {
  std::string session;
  bool door = false;
  time_t start = 0;  // UTC seconds
  std::optional<std::string> remote;
  std::optional<std::string> term;
  std::optional<std::string> board_user;  // a board's visitor (qel --bbs): the user's name
  std::optional<std::string> board_node;  // and the board's node
  std::string destination;                // local sessions: the directory the runner was started in
  std::optional<time_t> end;
  std::optional<int> exit_status;
};

// One "key=value" line with the value percent-encoded (every byte outside 0x21-0x7E and '%'),
// and the way back: the form of the records the runner keeps in its state directory.
void AppendRecordLine(std::string& out, const char* key, std::string_view value);
bool DecodeRecordValue(std::string_view text, std::string& value);

std::string EncodeSessionRecord(const SessionRecord& record);

// False when the text lacks the session, the mode or the start, or holds a malformed line.
bool DecodeSessionRecord(std::string_view text, SessionRecord& record);

// Replaces the record of `dir` durably (a new file renamed over the old one).
void WriteSessionRecord(const std::string& dir, const SessionRecord& record);

// False when the record is missing or malformed (a runner killed before writing it).
bool ReadSessionRecord(const std::string& dir, SessionRecord& record);
