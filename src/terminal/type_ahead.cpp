#include "terminal/type_ahead.h"

#include "platform/console_device.h"

bool TypeAhead::Add(const std::vector<int>& codes) {
  bool break_request = false;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == kBreakRequest) {
      break_request = true;
      continue;
    }
    uint16_t key = static_cast<uint8_t>(codes[i]);
    if (codes[i] == 0 && i + 1 < codes.size())
      key = static_cast<uint16_t>(kExtended | static_cast<uint8_t>(codes[++i]));
    Push(key);
  }
  return break_request;
}

void TypeAhead::Push(uint16_t key) {
  if (count_ == ring_.size()) return;  // the buffer is full: the key is lost, as on a PC
  ring_[(first_ + count_) % ring_.size()] = key;
  ++count_;
}

int TypeAhead::Take() {
  if (second_half_) {
    second_half_ = false;
    return scan_code_;
  }
  uint16_t key = ring_[first_];
  first_ = (first_ + 1) % ring_.size();
  --count_;
  if (key < kExtended) return key;
  second_half_ = true;
  scan_code_ = static_cast<uint8_t>(key & 0xFF);
  return 0;
}
