// The sessions a door's place remembers, so that a start recovers what its place left behind
// instead of looking through every session of the door. The file of the place (STATE/slots/N.lock,
// session_slots.h) holds the ids of the sessions that took it and are not known to be delivered,
// one a line: the holder's own while it runs (so that a runner killed leaves its id for the next
// start in its place), and those a start could not deliver yet. Only the holder of the place's
// lock reads or writes it.
#pragma once

#include <string>
#include <vector>

// The ids written in the place's file `place_fd`; lines that are not a session id are left out.
std::vector<std::string> ReadPlaceSessions(int place_fd);

// Replaces what the place's file holds with `ids`. Throws on a failed write.
void WritePlaceSessions(int place_fd, const std::vector<std::string>& ids);
