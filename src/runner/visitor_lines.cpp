#include "runner/visitor_lines.h"

#include <unistd.h>

#include <algorithm>

std::string PrintableLine(const std::string& text) {
  std::string line;
  for (unsigned char c : text) line += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  return line;
}

const char* VisitorLineEnd(const RunnerOptions& options) {
  return options.pipes ? "\r\n" : "\n";
}

void Say(const std::string& text, const RunnerOptions& options) {
  // The terminal is back in its own modes.
  std::string line = PrintableLine(text) + VisitorLineEnd(options);
  ssize_t ignored = write(STDOUT_FILENO, line.data(), line.size());
  (void)ignored;
}

std::string LimitMessage(RelayEnd end, const RunnerOptions& options) {
  if (end == RelayEnd::kIdle)
    return "qel: no key for " + std::to_string(options.idle_seconds) +
           " seconds, so the session has ended.";
  if (end == RelayEnd::kStopped)
    return "qel: the door is stopping (a restart or an upgrade), so the session has ended.";
  if (end == RelayEnd::kMaxTime)
    return "qel: the session has reached its limit of " + std::to_string(options.max_time_seconds) +
           " seconds and has ended.";
  return "";
}

std::string RefusalLine(SlotRefusal refusal, const RunnerOptions& options) {
  if (refusal == SlotRefusal::kAddressFull)
    return "qel: " + std::to_string(options.max_per_address) +
           " sessions from your address are open already; please close one first.";
  if (refusal == SlotRefusal::kNetworkFull)
    return "qel: " + std::to_string(std::max(options.max_per_network, options.max_per_address)) +
           " sessions from your network are open already; please come back later.";
  return "qel: all " + std::to_string(options.max_sessions) +
         " places are taken just now; please come back later.";
}

std::string ArrivalLine(const std::vector<Placed>& placed) {
  if (placed.empty()) return "";
  std::string names;
  for (size_t i = 0; i < placed.size(); ++i)
    names += (i == 0 ? "" : i + 1 == placed.size() ? " and " : ", ") + placed[i].source_name;
  return placed.size() == 1 ? "qel: your application " + names + " has reached the group."
                            : "qel: your applications " + names + " have reached the group.";
}
