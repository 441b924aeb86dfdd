// Sessions open per visitor address and per network of addresses (address_network.h), so that
// neither one client nor one holder of a block of addresses can take every place of the door.
#pragma once

#include <string>
#include <unordered_map>

#include "proxy/address_network.h"

class AddressCounts {
 public:
  // A network's share is never under an address's: one visitor alone may take its whole share.
  AddressCounts(int per_address, int per_network, NetworkBits bits)
      : per_address_(per_address),
        per_network_(per_network > per_address ? per_network : per_address),
        bits_(bits) {}

  enum class Take { kTaken, kAddressFull, kNetworkFull };

  // Counts one more session of `address`; at either limit nothing is counted.
  Take TakeOne(const std::string& address);

  void Release(const std::string& address);

  int per_network() const { return per_network_; }

 private:
  int per_address_;
  int per_network_;
  NetworkBits bits_;
  std::unordered_map<std::string, int> addresses_;
  std::unordered_map<std::string, int> networks_;  // what is no address counts as its own
};
