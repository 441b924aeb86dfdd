/*
 * Reduces a target to a plain path on a local copy: the copy is cut at the fragment and then the
 * query, its backslashes become slashes, an authority is checked and skipped, and the remaining
 * segments are resolved on a stack. The segments are views into that copy, which therefore must
 * not change once splitting starts. Percent escapes are recognised only in dot segments; others
 * stay in the result as written.
 */
#include "request_path.h"

#include <arpa/inet.h>

#include <vector>

namespace {

// Only `a` is folded, so `b` must already be lower case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

bool IsSingleDot(std::string_view segment) {
  return segment == "." || EqualsIgnoringCase(segment, "%2e");
}

bool IsDoubleDot(std::string_view segment) {
  return segment == ".." || EqualsIgnoringCase(segment, ".%2e") ||
         EqualsIgnoringCase(segment, "%2e.") || EqualsIgnoringCase(segment, "%2e%2e");
}

// Whether `authority` ([user@]host[:port]) names a host a URL may have.
bool IsAuthority(std::string_view authority) {
  // The last @ ends the user part, which may hold an @ itself.
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    // inet_pton needs a terminated string, which a view does not promise.
    std::string address(host.substr(1, close - 1));
    in6_addr parsed;
    if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    if (!rest.empty()) port = rest.substr(1);
    host = host.substr(0, close + 1);
  } else {
    size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    for (char c : host) {
      if (c == '\0' || std::string_view("\t\n\r #/:<>?@[\\]^|").find(c) != std::string_view::npos)
        return false;
    }
  }
  // Five digits at most keep the number at 99999 or below, so it cannot overflow; an empty port
  // passes as 0.
  if (port.size() > 5) return false;
  unsigned number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + unsigned(c - '0');
  }
  return number <= 65535;
}

}  // namespace

std::optional<std::string> RequestPath(std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  std::string text(target.substr(0, target.find('#')));
  text = text.substr(0, text.find('?'));
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::string_view rest = text;
  // Backslashes are already slashes here, so "/\host/x" takes this branch too and yields "/x".
  if (rest.size() >= 2 && rest[1] == '/') {  // "//host/path": a URL of another origin's form
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    size_t slash = rest.find('/');
    if (!IsAuthority(rest.substr(0, slash))) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  std::vector<std::string_view> segments;
  rest.remove_prefix(1);
  for (;;) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    bool last = slash == std::string_view::npos;
    // "/a/b/../c" stacks a and b, pops b and ends as "/a/c"; at the root there is nothing to pop.
    if (IsDoubleDot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();  // "/a/.." is "/", a directory
    } else if (IsSingleDot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string path;
  for (std::string_view segment : segments) {
    path += '/';
    path += segment;
  }
  return path.empty() ? "/" : path;
}
