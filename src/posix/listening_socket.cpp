#include "posix/listening_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <stdexcept>

UniqueFd OpenListeningSocket(const std::string& address, int port, int backlog, int& bound_port) {
  std::string where = address + " port " + std::to_string(port);
  auto fail = [&where](const char* what) {
    throw std::runtime_error(std::string(what) + " " + where + ": " + strerror(errno));
  };
  bool six = address.find(':') != std::string::npos;
  sockaddr_storage storage = {};
  socklen_t length;
  int parsed;
  if (six) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<uint16_t>(port));
    parsed = inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr);
    length = sizeof in6;
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(static_cast<uint16_t>(port));
    parsed = inet_pton(AF_INET, address.c_str(), &in4.sin_addr);
    length = sizeof in4;
  }
  if (parsed != 1) throw std::runtime_error("no IP address: " + address);
  UniqueFd socket_fd(
      socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_fd) fail("making a socket for");
  int on = 1;
  if (setsockopt(socket_fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    fail("setting SO_REUSEADDR for");
  if (bind(socket_fd.Get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      listen(socket_fd.Get(), backlog) != 0)
    fail("listening on");
  length = sizeof storage;
  if (getsockname(socket_fd.Get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    fail("reading the address of");
  bound_port = ntohs(six ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                         : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  return socket_fd;
}

std::string PeerAddress(int socket_fd) {
  sockaddr_storage storage = {};
  socklen_t length = sizeof storage;
  if (getpeername(socket_fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return "";
  char text[INET6_ADDRSTRLEN] = "";
  if (storage.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(storage).sin_addr, text, sizeof text);
  else if (storage.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(storage).sin6_addr, text, sizeof text);
  return text;
}
