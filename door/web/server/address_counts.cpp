/*
 * Keeps two tallies in step, by address and by network, and erases entries that reach zero, so the
 * maps hold only what is in use.
 */
#include "address_counts.h"

namespace {

void Drop(std::unordered_map<std::string, int>& counts, const std::string& key) {
  auto found = counts.find(key);
  if (found != counts.end() && --found->second <= 0) counts.erase(found);
}

}  // namespace

AddressCounts::Take AddressCounts::TakeOne(const std::string& address) {
  std::string network = AddressNetwork(address, bits_);
  if (network.empty()) network = address;
  auto in_address = addresses_.find(address);
  // Both limits are checked with find before either increment, so a refusal leaves no entry
  // behind.
  if (in_address != addresses_.end() && in_address->second >= per_address_)
    return Take::kAddressFull;
  auto in_network = networks_.find(network);
  if (in_network != networks_.end() && in_network->second >= per_network_)
    return Take::kNetworkFull;
  ++addresses_[address];
  ++networks_[network];
  return Take::kTaken;
}

void AddressCounts::Release(const std::string& address) {
  // Without this return, a surplus release would lower the count its network holds for other
  // addresses.
  if (addresses_.count(address) == 0) return;
  std::string network = AddressNetwork(address, bits_);
  Drop(addresses_, address);
  Drop(networks_, network.empty() ? address : network);
}
