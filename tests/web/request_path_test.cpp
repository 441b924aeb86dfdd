#include "request_path.h"

#include <gtest/gtest.h>

namespace {

// Targets and the path each names, as a browser reads the URL against the door's origin; "-"
// where it names none (the door answers 400).
TEST(RequestPathTest, TargetsAndTheirPaths) {
  struct Case {
    const char* target;
    const char* path;
  } cases[] = {
      {"/", "/"},
      {"/page.js?v=1#top", "/page.js"},
      {"/session?%zz", "/session"},
      {"/%zz%00", "/%zz%00"},
      {"/a/../page.js", "/page.js"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"/%2e%2E/x", "/x"},
      {"/.%2e/x", "/x"},
      {"/./x/.", "/x/"},
      {"/x/..", "/"},
      {"/\\..\\font.ttf", "/font.ttf"},
      {"//evil.example/xterm.js", "/xterm.js"},
      {"//user@host:8080", "/"},
      {"//[::1]:80/text", "/text"},
      {"//[", "-"},
      {"//[/session", "-"},
      {"//[zz]/", "-"},
      {"//host:port/", "-"},
      {"//host:99999/", "-"},
      {"//a b/", "-"},
      {"http://[", "-"},
      {"*", "-"},
      {"", "-"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> path = RequestPath(c.target);
    EXPECT_EQ(path.value_or("-"), c.path) << c.target;
  }
}

}  // namespace
