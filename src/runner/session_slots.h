// The door's places, counted across processes: STATE/slots/N.lock, one file per allowed session.
// A live session holds one locked (flock, inherited by the program, so a killed runner's place is
// held until its program ends too), and the file names the visitor's address that holds it. Places
// are taken under STATE/slots/.lock, so that counting an address's sessions and taking a place are
// one step for every runner.
#pragma once

#include <optional>
#include <string>

enum class SlotRefusal { kNone, kAllTaken, kAddressFull };

struct SessionSlot {
  int fd = -1;  // the locked slot file; -1 when refused
  SlotRefusal refusal = SlotRefusal::kNone;
};

// Takes a free place of `max_sessions` for a visitor from `address`, who may hold at most
// `max_per_address` places at once. A session without an address (not a visitor of a door: a run
// from a local terminal) is counted against the total only.
SessionSlot TakeSessionSlot(const std::string& state, int max_sessions,
                            const std::optional<std::string>& address, int max_per_address);
