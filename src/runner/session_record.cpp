#include "runner/session_record.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "runner/system_calls.h"

namespace {

bool NeedsEncoding(unsigned char c) {
  return c == '%' || c < 0x21 || c >= 0x7F;
}

void AppendLine(std::string& out, const char* key, std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  out += key;
  out += '=';
  for (unsigned char c : value) {
    if (NeedsEncoding(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '\n';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Decode(std::string_view text, std::string& value) {
  value.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      value += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    value += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

bool ParseNumber(const std::string& text, long long& number) {
  if (text.empty() || text.size() > 18) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-' && text.size() > 1))
      return false;
  number = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

// Takes one "key=value" line into the record; false when it is malformed.
bool TakeLine(std::string_view line, SessionRecord& record, bool& has_mode, bool& has_start) {
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  std::string_view key = line.substr(0, equals);
  std::string value;
  if (!Decode(line.substr(equals + 1), value)) return false;
  long long number = 0;
  if (key == "session") {
    record.session = value;
  } else if (key == "mode") {
    if (value != "door" && value != "local") return false;
    record.door = value == "door";
    has_mode = true;
  } else if (key == "start" || key == "end" || key == "exit_status") {
    if (!ParseNumber(value, number)) return false;
    if (key == "start") record.start = static_cast<time_t>(number), has_start = true;
    if (key == "end") record.end = static_cast<time_t>(number);
    if (key == "exit_status") record.exit_status = static_cast<int>(number);
  } else if (key == "remote") {
    record.remote = value;
  } else if (key == "term") {
    record.term = value;
  } else if (key == "board_user") {
    record.board_user = value;
  } else if (key == "board_node") {
    record.board_node = value;
  } else if (key == "destination") {
    record.destination = value;
  }  // a key of a later version is passed over
  return true;
}

}  // namespace

std::string EncodeSessionRecord(const SessionRecord& record) {
  std::string out;
  AppendLine(out, "session", record.session);
  AppendLine(out, "mode", record.door ? "door" : "local");
  AppendLine(out, "start", std::to_string(static_cast<long long>(record.start)));
  if (record.remote) AppendLine(out, "remote", *record.remote);
  if (record.term) AppendLine(out, "term", *record.term);
  if (record.board_user) AppendLine(out, "board_user", *record.board_user);
  if (record.board_node) AppendLine(out, "board_node", *record.board_node);
  if (!record.destination.empty()) AppendLine(out, "destination", record.destination);
  if (record.end) AppendLine(out, "end", std::to_string(static_cast<long long>(*record.end)));
  if (record.exit_status) AppendLine(out, "exit_status", std::to_string(*record.exit_status));
  return out;
}

bool DecodeSessionRecord(std::string_view text, SessionRecord& record) {
  record = SessionRecord();
  bool has_mode = false, has_start = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // a torn last line
    if (!TakeLine(text.substr(0, end), record, has_mode, has_start)) return false;
    text.remove_prefix(end + 1);
  }
  return !record.session.empty() && has_mode && has_start;
}

void WriteSessionRecord(const std::string& dir, const SessionRecord& record) {
  ReplaceFileDurably(dir, kSessionRecordName, std::string(kSessionRecordName) + ".new",
                     EncodeSessionRecord(record));
}

bool ReadSessionRecord(const std::string& dir, SessionRecord& record) {
  std::string text;
  try {
    text = ReadWholeFile(dir + "/" + kSessionRecordName);
  } catch (const std::runtime_error&) {
    return false;
  }
  return DecodeSessionRecord(text, record);
}

void AppendRecordLine(std::string& out, const char* key, std::string_view value) {
  AppendLine(out, key, value);
}

bool DecodeRecordValue(std::string_view text, std::string& value) {
  return Decode(text, value);
}
