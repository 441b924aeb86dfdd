// Readiness for the service manager: the datagram reaches the socket NOTIFY_SOCKET names, by path
// or by abstract name, and the variable is gone afterwards.
#include "posix/service_ready.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "posix/unique_fd.h"
#include "support/temp_dir.h"

namespace {

// Stands in for the manager's end; a leading @ asks for a Linux abstract name, anything else is a
// path.
UniqueFd BoundDatagramSocket(const std::string& name) {
  UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  name.copy(address.sun_path, name.size());
  bool abstract = name[0] == '@';
  if (abstract) address.sun_path[0] = '\0';
  // An abstract name is all the bytes the length covers, so a counted trailing NUL would make it a
  // different name; a path does count its terminator. "@ab" gives the offset plus 3, "/ab" the
  // offset plus 4.
  socklen_t length =
      socklen_t(offsetof(struct sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1));
  EXPECT_EQ(bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), length), 0) << name;
  return fd;
}

TEST(ServiceReady, TheManagersSocketIsToldOnceByPathOrAbstractName) {
  TempDir dir;
  // Abstract names live outside the temporary directory, so the process id keeps parallel runs
  // apart.
  const std::string names[] = {dir.path() + "/notify",
                               "@qel-ready-test-" + std::to_string(getpid())};
  for (const std::string& name : names) {
    UniqueFd manager = BoundDatagramSocket(name);
    // Set anew in each round, since the call below removes it.
    setenv("NOTIFY_SOCKET", name.c_str(), 1);
    EXPECT_EQ(TellServiceManagerReady(), "");
    EXPECT_EQ(getenv("NOTIFY_SOCKET"), nullptr);
    char got[64] = {};
    // The datagram is already queued when the call returns, so not waiting turns a missing one
    // into a failure instead of a hang.
    ssize_t n = recv(manager.Get(), got, sizeof got, MSG_DONTWAIT);
    EXPECT_EQ(std::string(got, n > 0 ? size_t(n) : 0), "READY=1") << name;
  }
}

TEST(ServiceReady, NoManagerIsNothingToDoAndABadNameIsTold) {
  unsetenv("NOTIFY_SOCKET");
  EXPECT_EQ(TellServiceManagerReady(), "");
  setenv("NOTIFY_SOCKET", "relative/name", 1);
  EXPECT_NE(TellServiceManagerReady(), "");
  EXPECT_EQ(getenv("NOTIFY_SOCKET"), nullptr);
}

}  // namespace
