#include "address_counts.h"

bool AddressCounts::Take(const std::string& address) {
  int& count = counts_[address];
  if (count >= limit_) return false;
  ++count;
  return true;
}

void AddressCounts::Release(const std::string& address) {
  auto found = counts_.find(address);
  if (found == counts_.end()) return;
  if (--found->second <= 0) counts_.erase(found);
}
