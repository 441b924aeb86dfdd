#include "runner/session_names.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "runner/system_calls.h"

namespace {

std::string FormatUtc(time_t t, const char* format) {
  struct tm parts;
  if (!gmtime_r(&t, &parts)) throw std::runtime_error("the clock is out of range");
  char text[32];
  size_t n = strftime(text, sizeof text, format, &parts);
  return std::string(text, n);
}

bool IsAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

constexpr std::string_view kPrefix = "qel-";
constexpr std::string_view kSuffix = ".app";
constexpr size_t kMaxTag = 32;  // the program writes at most 4; longer would not be its file

}  // namespace

std::string CompactUtc(time_t t) {
  return FormatUtc(t, "%Y%m%dT%H%M%SZ");
}

std::string IsoUtc(time_t t) {
  return FormatUtc(t, "%Y-%m-%dT%H:%M:%SZ");
}

bool ApplicationTag(std::string_view name, std::string& tag) {
  if (name.size() < kPrefix.size() + kSuffix.size()) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  if (name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  std::string_view middle =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (middle.size() > kMaxTag) return false;
  for (char c : middle)
    if (!IsAsciiAlnum(c)) return false;
  tag = std::string(middle);
  return true;
}

std::string SpoolFileName(time_t start, const std::string& session, const std::string& app_name) {
  return CompactUtc(start) + "-" + session + "-" + app_name;
}

std::string NumberedName(const std::string& app_name, int n) {
  return n == 0 ? app_name : PickedName(app_name, n);
}

std::string PickedName(const std::string& app_name, int n) {
  std::string stem = app_name.substr(0, app_name.size() - kSuffix.size());
  return stem + "." + std::to_string(n) + std::string(kSuffix);
}

bool PickedApplication(std::string_view name, std::string& tag, int& n, std::string& app_name) {
  if (name.size() < kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
    return false;
  std::string_view stem = name.substr(0, name.size() - kSuffix.size());
  size_t dot = stem.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  std::string_view digits = stem.substr(dot + 1);
  if (digits.empty() || digits.size() > 6 || (digits.size() > 1 && digits[0] == '0')) return false;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  std::string original = std::string(stem.substr(0, dot)) + std::string(kSuffix);
  if (!ApplicationTag(original, tag)) return false;
  n = number;
  app_name = original;
  return true;
}

std::string NewSessionId() {
  unsigned char bytes[6];
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("opening /dev/urandom");
  ssize_t n = read(fd, bytes, sizeof bytes);
  close(fd);
  if (n != static_cast<ssize_t>(sizeof bytes)) ThrowErrno("reading /dev/urandom");
  char text[2 * sizeof bytes + 1];
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return std::string(text, 2 * sizeof bytes);
}

std::optional<std::string> RemoteAddress() {
  const char* ssh = getenv("SSH_CONNECTION");  // "client-address client-port server-address port"
  if (ssh && *ssh) {
    std::string text = ssh;
    return text.substr(0, text.find(' '));
  }
  const char* web = getenv("QEL_REMOTE");
  if (web && *web) return std::string(web);
  return std::nullopt;
}
