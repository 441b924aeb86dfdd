// The answers of the application being filled in: one instance for the whole run.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int FIELD_MAX = 47;  // typing stops adding characters at this length

// One answer: up to 255 characters behind a one-byte length, stored as typed (CP437 codes).
struct FieldText {
  uint8_t length = 0;
  uint8_t chars[255] = {};

  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(chars), length);
  }
  void clear() { length = 0; }
};

enum RegPart : uint8_t { Musician = 1, Artist = 2, Distro = 3 };

// Answers are numbered from 1 as the form shows them; index 0 of each array is unused.
struct ApplicationRecord {
  FieldText general[12 + 1];
  FieldText musician[5 + 1];
  FieldText artist[5 + 1];
  FieldText distro[8 + 1];
  bool tagged[3 + 1];  // indexed by RegPart
};

extern ApplicationRecord Application;
