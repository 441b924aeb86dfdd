#include "runner/drop_file.h"

#include <strings.h>

#include <vector>

namespace {

constexpr size_t kMaxLines = 200;      // a drop file is a few dozen lines
constexpr size_t kMaxField = 80;       // bytes kept of a name
constexpr int kMaxMinutes = 1440 * 7;  // a week: more is not believed

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Blank lines are kept, since fields are found by position, but a final line feed adds none:
  // "a\r\n\r\nb\r\n" gives "a", "" and "b".
  while (at < text.size() && lines.size() < kMaxLines) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// Trailing spaces are dropped, but a leading space or a sign is refused. A number above max
// returns false with value already set.
bool Number(const std::string& text, int max, int& value) {
  std::string digits = text;
  while (!digits.empty() && digits.back() == ' ') digits.pop_back();
  // Nine digits, at most 999999999, fit an int, so stoi cannot throw.
  if (digits.empty() || digits.size() > 9 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::stoi(digits);
  return value <= max;
}

// A name as the index line keeps it: printable bytes only, at most kMaxField of them.
std::string Field(const std::string& text) {
  std::string kept;
  // Unsigned, so that bytes from 0x80 up pass the test instead of comparing as negative.
  for (unsigned char c : text)
    if (c >= 0x20 && c != 0x7F && kept.size() < kMaxField) kept += static_cast<char>(c);
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  return kept;
}

bool Fail(std::string& error, int line, const std::string& what) {
  error = "line " + std::to_string(line) + ": " + what;
  return false;
}

bool ParseDoor32(const std::vector<std::string>& lines, DropFile& drop, std::string& error) {
  if (lines.size() < 11)
    return Fail(error, static_cast<int>(lines.size()) + 1, "missing (DOOR32.SYS has 11 lines)");
  int comm = 0, emulation = 0;
  if (!Number(lines[0], 2, comm)) return Fail(error, 1, "no comm type 0, 1 or 2");
  drop.door32 = true;
  drop.comm = comm == 0 ? DropComm::kLocal : comm == 1 ? DropComm::kSerial : DropComm::kTelnet;
  if (!Number(lines[1], 1 << 30, drop.handle)) return Fail(error, 2, "no comm or socket handle");
  drop.user = Field(lines[5]);
  drop.alias = Field(lines[6]);
  if (!Number(lines[8], kMaxMinutes, drop.minutes_left)) return Fail(error, 9, "no minutes left");
  if (!Number(lines[9], 4, emulation)) return Fail(error, 10, "no emulation 0-4");
  drop.ansi = emulation != 0;
  drop.node = Field(lines[10]);
  if (drop.node.empty() || drop.node.find_first_not_of("0123456789") != std::string::npos)
    return Fail(error, 11, "no node number");
  return true;
}

bool ParseDoorSys(const std::vector<std::string>& lines, DropFile& drop, std::string& error) {
  if (lines.size() < 31)
    return Fail(error, static_cast<int>(lines.size()) + 1, "missing (DOOR.SYS has 31 or 52 lines)");
  if (lines[0].size() < 5 || strncasecmp(lines[0].c_str(), "COM", 3) != 0 || lines[0].back() != ':')
    return Fail(error, 1, "no COM port (COM0: for local)");
  drop.door32 = false;
  drop.comm = lines[0] == "COM0:" ? DropComm::kLocal : DropComm::kSerial;
  drop.node = Field(lines[3]);
  if (drop.node.empty() || drop.node.find_first_not_of("0123456789") != std::string::npos)
    return Fail(error, 4, "no node number");
  drop.user = Field(lines[9]);
  if (!Number(lines[18], kMaxMinutes, drop.minutes_left)) return Fail(error, 19, "no minutes left");
  // Only NG turns colours off; GR, RIP, 7E or a blank line leave them on.
  drop.ansi = strcasecmp(lines[19].c_str(), "NG") != 0;
  if (lines.size() >= 36) drop.alias = Field(lines[35]);
  return true;
}

}  // namespace

bool ParseDropFile(std::string_view name, std::string_view text, DropFile& drop,
                   std::string& error) {
  drop = DropFile();
  std::vector<std::string> lines = Lines(text);
  std::string base(name.substr(
      name.find_last_of('/') == std::string_view::npos ? 0 : name.find_last_of('/') + 1));
  bool door32 = strcasecmp(base.c_str(), "door32.sys") == 0;
  if (!door32 && strcasecmp(base.c_str(), "door.sys") != 0)
    door32 = !lines.empty() && lines[0].size() == 1;  // a comm type, not a COM port
  return door32 ? ParseDoor32(lines, drop, error) : ParseDoorSys(lines, drop, error);
}
