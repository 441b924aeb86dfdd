// libFuzzer entry for the reading of a request's target as a path: whatever a visitor asks for,
// the path looked up in the door's table is one absolute path with no "." or ".." segment in
// any spelling the reader resolves, no backslash, query or fragment left in it.
#include <cstdlib>
#include <string>
#include <string_view>

#include "request_path.h"

namespace {

bool IsDotSegment(std::string_view segment) {
  std::string lower(segment);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  for (const char* dots : {".", "..", "%2e", ".%2e", "%2e.", "%2e%2e"})
    if (lower == dots) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view target(reinterpret_cast<const char*>(data), size);
  std::optional<std::string> path = RequestPath(target);
  if (!path) return 0;
  if (path->empty() || path->front() != '/') std::abort();
  if (path->find_first_of("\\?#") != std::string::npos) std::abort();
  std::string_view rest(*path);
  rest.remove_prefix(1);
  for (;;) {
    size_t slash = rest.find('/');
    if (IsDotSegment(rest.substr(0, slash))) std::abort();
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return 0;
}
