// A listening TCP socket on one address (IPv4, or IPv6 when the text holds a ':'), non-blocking
// and close-on-exec.
#pragma once

#include <string>

#include "posix/unique_fd.h"

// Listens on `address` port `port` (0: any free one) with room for `backlog` connections waiting,
// and sets `bound_port` to the port it got. Throws std::runtime_error naming the address.
UniqueFd OpenListeningSocket(const std::string& address, int port, int backlog, int& bound_port);

// The peer's address of a connected socket as text ("" when it has none, a Unix socket say).
std::string PeerAddress(int socket);
