// Sessions open per visitor address, so that one client cannot take every place of the door.
#pragma once

#include <string>
#include <unordered_map>

class AddressCounts {
 public:
  explicit AddressCounts(int limit) : limit_(limit) {}

  // Counts one more session of `address`; false (and nothing counted) at the limit.
  bool Take(const std::string& address);

  void Release(const std::string& address);

 private:
  int limit_;
  std::unordered_map<std::string, int> counts_;
};
