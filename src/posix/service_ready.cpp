#include "posix/service_ready.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>

#include "posix/unique_fd.h"

std::string TellServiceManagerReady() {
  const char* named = getenv("NOTIFY_SOCKET");
  if (!named || !*named) return "";
  std::string path = named;
  unsetenv("NOTIFY_SOCKET");
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path || (path[0] != '/' && path[0] != '@'))
    return "NOTIFY_SOCKET is not a socket's name";
  memcpy(address.sun_path, path.data(), path.size());
  if (path[0] == '@') address.sun_path[0] = '\0';  // abstract: no terminating NUL counts
  socklen_t length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + path.size() +
                                            (path[0] == '@' ? 0 : 1));
  UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::string("the service manager's socket: ") + strerror(errno);
  static const char kReady[] = "READY=1";
  if (sendto(fd.Get(), kReady, sizeof kReady - 1, MSG_NOSIGNAL,
             reinterpret_cast<struct sockaddr*>(&address), length) < 0)
    return std::string("telling the service manager: ") + strerror(errno);
  return "";
}
