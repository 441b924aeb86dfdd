// The telnet door's listener: each connection is served by a process of its own (this program
// again, with --inetd and the connection as its standard input), so that a visitor's session
// shares no state with the listener or another visitor. At most max_connections are served at
// once; one more is told so in a line and closed. SIGTERM or SIGHUP stops the listening and hangs
// every connection up (each session delivers what it holds), then the listener ends.
#pragma once

#include "telnet/telnet_options.h"

// Listens as `options` say and serves until told to stop; returns the exit status. Throws
// std::runtime_error when it cannot listen. The port is printed on standard output once bound.
int RunTelnetListener(const TelnetOptions& options, const char* self);
