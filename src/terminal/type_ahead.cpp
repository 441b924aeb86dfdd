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

// Removes the printable key added last, the ones after it moving up; false when none waits.
bool TypeAhead::DropNewestPrintable() {
  for (size_t n = count_; n-- > 0;) {
    if (MovesOrEnds(ring_[(first_ + n) % ring_.size()])) continue;
    for (size_t m = n; m + 1 < count_; ++m)
      ring_[(first_ + m) % ring_.size()] = ring_[(first_ + m + 1) % ring_.size()];
    --count_;
    return true;
  }
  return false;
}

void TypeAhead::Push(uint16_t key) {
  // The buffer is full: a printable key is lost, as on a PC; one that moves or ends is lost only
  // when nothing but such keys waits.
  if (count_ == ring_.size() && !(MovesOrEnds(key) && DropNewestPrintable())) return;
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
