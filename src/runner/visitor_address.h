// The address a door session is counted and recorded under.
#pragma once

#include <optional>
#include <string>

// RemoteAddress(), except for a session that sshd took from 127.0.0.1 while a PROXY receiver
// keeps records in `proxy_records` (not empty): the record for its client port, when there is a
// sound one, names the visitor. `problem` says why a record there was not taken ("" when none).
std::optional<std::string> VisitorAddress(const std::string& proxy_records, std::string& problem);
