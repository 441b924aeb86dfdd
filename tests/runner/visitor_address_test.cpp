#include "runner/visitor_address.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "proxy/proxy_records.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

TEST(VisitorAddress, ARecordNamesTheVisitorOfASessionFromTheReceiverOnly) {
  TempDir temp;
  std::string dir = temp.path() + "/proxied";
  ProxyRecords records(dir);
  records.Write(41000, "192.0.2.7");
  struct Case {
    const char* ssh_connection;
    std::string records;
    const char* address;
  };
  const Case cases[] = {
      {"127.0.0.1 41000 127.0.0.1 2222", dir, "192.0.2.7"},
      // Another loopback address: a local user's connection, whatever port it took.
      {"127.0.0.2 41000 127.0.0.1 2222", dir, "127.0.0.2"},
      {"::1 41000 ::1 2222", dir, "::1"},
      {"127.0.0.1 41001 127.0.0.1 2222", dir, "127.0.0.1"},       // no record for that port
      {"127.0.0.1 41000 127.0.0.1 2222", "", "127.0.0.1"},        // no receiver configured
      {"198.51.100.4 41000 10.0.0.2 2222", dir, "198.51.100.4"},  // straight from outside
      {"127.0.0.1 4x000 127.0.0.1 2222", dir, "127.0.0.1"},
  };
  ScopedEnv env{"SSH_CONNECTION", "QEL_REMOTE"};
  for (const Case& c : cases) {
    ASSERT_EQ(setenv("SSH_CONNECTION", c.ssh_connection, 1), 0);
    std::string problem;
    EXPECT_EQ(VisitorAddress(c.records, problem).value_or("(none)"), c.address)
        << c.ssh_connection << " " << problem;
  }
  unsetenv("SSH_CONNECTION");
  ASSERT_EQ(setenv("QEL_REMOTE", "127.0.0.1", 1), 0);  // a web door's visitor is its own
  std::string problem;
  EXPECT_EQ(VisitorAddress(dir, problem).value_or("(none)"), "127.0.0.1");
  unsetenv("QEL_REMOTE");
}

}  // namespace
