// The doors' defaults, each written once: the session runner's limits (both doors start it) and
// the web door's own, as /etc/default/qel names them. The runner and the web server take their
// defaults from here, and a test holds the package's settings file to this table.
#pragma once

#include "proxy/address_network.h"  // kDefaultMaxPerNetwork, beside the networks it counts

namespace door_defaults {

// Door sessions at once: the first limit a busy door meets should be the host's, not this one. A
// session on a terminal holds that one pseudo-terminal (two through the relay: on pipes, or with
// --relay) and about 2.4 MiB; 1,024 sessions take about 2.5 GiB. A smaller host sets less.
constexpr int kMaxSessions = 1024;
constexpr int kMaxPerAddress = 4;      // sessions of one visitor's address at once, either door
constexpr int kIdleSeconds = 600;      // without a key; 0: no limit
constexpr int kMaxTimeSeconds = 3600;  // per session; 0: no limit
constexpr int kEndWaitSeconds = 30;    // for a key after a door session's last line; 0: none
constexpr int kWebMaxConnections = kMaxSessions;  // WebSocket sessions of the web door
constexpr int kWebMaxSockets = 2048;        // TCP connections of the web door, sessions included
constexpr int kWebHeaderSeconds = 5;        // to send a request's headers
constexpr int kWebPingSeconds = 30;         // between pings on a quiet session
constexpr int kWebHangUpGraceSeconds = 10;  // a hung-up session's runner has this to deliver
constexpr int kWebResumeSeconds =
    60;                             // a page's session waits for its lost link, within kIdleSeconds
constexpr int kWebMaxWaiting = 64;  // sessions waiting for their link at once

struct Setting {
  const char* name;  // in /etc/default/qel
  int value;
};

// The settings of /etc/default/qel whose default is one of the above.
constexpr Setting kSettings[] = {
    {"QEL_MAX_SESSIONS", kMaxSessions},
    {"QEL_MAX_PER_ADDRESS", kMaxPerAddress},
    {"QEL_MAX_PER_NETWORK", kDefaultMaxPerNetwork},
    {"QEL_IDLE_SECONDS", kIdleSeconds},
    {"QEL_MAX_SECONDS", kMaxTimeSeconds},
    {"QEL_WEB_MAX_CONNECTIONS", kWebMaxConnections},
    {"QEL_WEB_MAX_PER_ADDRESS", kMaxPerAddress},
    {"QEL_WEB_MAX_PER_NETWORK", kDefaultMaxPerNetwork},
    {"QEL_WEB_MAX_SOCKETS", kWebMaxSockets},
    {"QEL_WEB_HEADER_SECONDS", kWebHeaderSeconds},
    {"QEL_WEB_PING_SECONDS", kWebPingSeconds},
    {"QEL_WEB_HANGUP_GRACE_SECONDS", kWebHangUpGraceSeconds},
    {"QEL_WEB_RESUME_SECONDS", kWebResumeSeconds},
    {"QEL_WEB_MAX_WAITING", kWebMaxWaiting},
};

}  // namespace door_defaults
