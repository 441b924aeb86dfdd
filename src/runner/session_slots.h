// The door's places, counted across processes by locks, so that another runner's sessions count
// and a dead one's do not. A session holds two places, each a file it keeps locked (flock,
// inherited by the program, so that a killed runner's places stay held until its program ends):
//   STATE/slots/N.lock               one of the door's max_sessions places
//   STATE/slots/ADDRESS/K.lock       one of the max_per_address places of the visitor's address
//   STATE/slots/net-NETWORK/K.lock   one of the max_per_network places of the address's network
//                                    (address_network.h; the prefix's "/" written "-")
// Taking a place is trying a lock, so no runner waits for another and a start costs a few files
// whatever the number of sessions open; an address's directory goes once its last session ends.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "posix/unique_fd.h"
#include "proxy/address_network.h"

enum class SlotRefusal { kNone, kAllTaken, kAddressFull, kNetworkFull };

// The places of one session, given back by Release or when it is destroyed.
class SessionSlot {
 public:
  SessionSlot() = default;
  // A refusal; `untidy` is what went wrong in letting go what was taken meanwhile, for the log.
  explicit SessionSlot(SlotRefusal refusal, std::string untidy = "")
      : untidy_(std::move(untidy)), refusal_(refusal) {}
  SessionSlot(UniqueFd place, UniqueFd address_place, std::string address_dir,
              UniqueFd network_place, std::string network_dir);
  SessionSlot(SessionSlot&&) = default;
  SessionSlot& operator=(SessionSlot&&) = default;
  ~SessionSlot() { Release(); }  // what a failed removal leaves, a later session removes

  bool taken() const { return static_cast<bool>(place_); }
  SlotRefusal refusal() const { return refusal_; }
  int place_fd() const { return place_.Get(); }
  int address_fd() const { return address_place_.Get(); }
  const std::string& untidy() const { return untidy_; }

  // Lets both places go; the address's directory is removed when no other session holds a place
  // in it. Returns what went wrong in removing it ('' when nothing did), for the log: a place
  // left behind fails no session, and a later one removes it.
  std::string Release();

 private:
  UniqueFd place_;
  UniqueFd address_place_;   // none for a session without an address
  std::string address_dir_;  // STATE/slots/ADDRESS
  UniqueFd network_place_;   // none for a session without an address
  std::string network_dir_;  // STATE/slots/net-NETWORK
  std::string untidy_;       // a refusal's, for the log
  SlotRefusal refusal_ = SlotRefusal::kNone;
};

// Takes a free place of `max_sessions` for a visitor from `address`, who may hold at most
// `max_per_address` places at once, its network at most `max_per_network` (never fewer than an
// address's). A session without an address (not a visitor of a door: a run from a local
// terminal) is counted against the total only. A refusal for the address comes before one for
// the network, and that before one for the total. Throws on a failed file operation.
SessionSlot TakeSessionSlot(const std::string& state, int max_sessions,
                            const std::optional<std::string>& address, int max_per_address,
                            int max_per_network = kDefaultMaxPerNetwork,
                            NetworkBits network_bits = {});
