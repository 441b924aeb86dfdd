// One visitor of the telnet door: the connection on `socket` runs the door's program (the
// session runner) through the bridge, with the visitor's address as QEL_REMOTE (the runner's
// shares count it), TERM from the client's terminal type, and QEL_CHARSET when the door is set
// to one. Returns the exit status for the connection's process.
#pragma once

#include "telnet/telnet_options.h"

int ServeTelnetConnection(int socket, const TelnetOptions& options);

// The exit status that tells what a wait status says: the code, or 128 + the signal.
int StatusOfWaitStatus(int wait_status);
