// Tells the service manager that a daemon is ready (the sd_notify datagram protocol: "READY=1"
// sent to the AF_UNIX datagram socket named in NOTIFY_SOCKET, a path or, after '@', an abstract
// name). A unit of Type=notify becomes active only then, so `systemctl start` fails for a daemon
// that dies before it listens.
#pragma once

#include <string>

// Does nothing without NOTIFY_SOCKET (not started by a service manager that asks). Takes the
// variable away, so that no child takes the message for its own. Returns "" or what went wrong.
std::string TellServiceManagerReady();
