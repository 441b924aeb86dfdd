// Environment variables a test changes, given back as they were when the test ends, however it
// ends (a failed ASSERT returns early): the unit tests also run as one process, in any order.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ScopedEnv {
 public:
  // Remembers the values `names` have now; the test may then set and unset them freely.
  ScopedEnv(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    tzset();  // a TZ given back takes effect for the local time of the tests after
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
