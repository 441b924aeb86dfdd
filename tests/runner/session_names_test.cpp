// Names the runner gives: time stamps, which files count as applications, numbered and spool
// names, and where a visitor came from.
#include "runner/session_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <string>

#include "support/scoped_env.h"

namespace {

constexpr time_t k2026 = 1798037102;  // 2026-12-23T14:45:02Z

TEST(SessionNames, StampsAreUtc) {
  ScopedEnv env{"TZ"};
  setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14: a local-time slip would change the day
  tzset();
  EXPECT_EQ(CompactUtc(k2026), "20261223T144502Z");
  EXPECT_EQ(IsoUtc(k2026), "2026-12-23T14:45:02Z");
  EXPECT_EQ(SpoolFileName(k2026, "0123456789ab", "qel-Zr0J.app"),
            "20261223T144502Z-0123456789ab-qel-Zr0J.app");
  unsetenv("TZ");
  tzset();
}

TEST(SessionNames, OnlyTheProgramsApplicationFilesCount) {
  struct Case {
    const char* name;
    bool counts;
    const char* tag;
  };
  const Case cases[] = {
      {"qel-Zr0J.app", true, "Zr0J"},
      {"qel-.app", true, ""},  // no letter or digit in either
                               // answer
      {"qel-AB.app", true, "AB"},
      {"qel$$$$$.p$$", false, ""},
      {"qel.exe", false, ""},
      {"session.txt", false, ""},
      {"qel-a b.app", false, ""},
      {"qel-../x.app", false, ""},
      {"qel-x.app.tmp", false, ""},
      {"xqel-ab.app", false, ""},
      {"qel-\x1b[2J.app", false, ""},
      {"qel-\xe9.app", false, ""},
  };
  for (const Case& c : cases) {
    std::string tag = "unset";
    EXPECT_EQ(ApplicationTag(c.name, tag), c.counts) << c.name;
    if (c.counts) {
      EXPECT_EQ(tag, c.tag) << c.name;
    }
  }
}

TEST(SessionNames, NumberedNamesKeepTheTagAndExtension) {
  EXPECT_EQ(NumberedName("qel-Zr0J.app", 0), "qel-Zr0J.app");
  EXPECT_EQ(NumberedName("qel-Zr0J.app", 1), "qel-Zr0J.1.app");
  EXPECT_EQ(NumberedName("qel-.app", 12), "qel-.12.app");
}

TEST(SessionNames, SessionIdsAreTwelveHexDigitsAndDiffer) {
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    std::string id = NewSessionId();
    ASSERT_EQ(id.size(), 12u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);
}

TEST(SessionNames, RemoteAddressPrefersSshOverTheWebDoor) {
  struct Case {
    const char* ssh_connection;  // null: unset
    const char* qel_remote;
    const char* expected;  // null: none
  };
  const Case cases[] = {
      {"192.0.2.7 50022 10.0.0.1 22", "203.0.113.9", "192.0.2.7"},
      {"::1 50022 ::1 22", nullptr, "::1"},
      {nullptr, "203.0.113.9:4431", "203.0.113.9:4431"},
      {"", "203.0.113.9", "203.0.113.9"},
      {nullptr, nullptr, nullptr},
      {nullptr, "", nullptr},
  };
  ScopedEnv env{"SSH_CONNECTION", "QEL_REMOTE"};
  for (const Case& c : cases) {
    c.ssh_connection ? setenv("SSH_CONNECTION", c.ssh_connection, 1) : unsetenv("SSH_CONNECTION");
    c.qel_remote ? setenv("QEL_REMOTE", c.qel_remote, 1) : unsetenv("QEL_REMOTE");
    std::optional<std::string> remote = RemoteAddress();
    if (c.expected)
      EXPECT_EQ(remote.value_or("(none)"), c.expected);
    else
      EXPECT_FALSE(remote.has_value()) << *remote;
  }
  unsetenv("SSH_CONNECTION");
  unsetenv("QEL_REMOTE");
}

}  // namespace
