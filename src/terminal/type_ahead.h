// The keys typed ahead of the program, as the PC's keyboard buffer holds them: oldest first, up to
// kTypeAheadKeys of them; a key that finds the buffer full is dropped. A flood of keys (a paste of
// megabytes, a client that sends without end) thereby costs a fixed amount of memory and constant
// work per key, while a paste into a box, or a whole page of boxes, still arrives whole. A key
// that moves or ends (Enter, Esc, Backspace, Tab, an arrow or any other extended key) is never
// dropped for a printable key waiting: it takes the place of the newest one, so that the Enter
// typed after a paste too long for its box still acts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Room for a page of the form typed out ahead: its boxes of 47 characters and their Enters.
constexpr size_t kTypeAheadKeys = 512;

class TypeAhead {
 public:
  // Appends the key codes a decoder gave (0-255, an extended key as 0 and then its scan code).
  // An extended key is one key: kept or dropped whole, so its halves never part. Ctrl-Break
  // (kBreakRequest) is no key and never waits behind others: returns whether it came.
  bool Add(const std::vector<int>& codes);
  bool Empty() const { return count_ == 0 && !second_half_; }
  // The next code, in the order added; only when not Empty.
  int Take();

 private:
  void Push(uint16_t key);
  // Whether `key` moves or ends rather than being typed into a box: a control code, DEL or an
  // extended key.
  static bool MovesOrEnds(uint16_t key) { return key < 0x20 || key == 0x7F || key >= kExtended; }
  bool DropNewestPrintable();

  // A plain key as its code, an extended key as kExtended + its scan code.
  static constexpr uint16_t kExtended = 0x100;
  std::array<uint16_t, kTypeAheadKeys> ring_{};
  size_t first_ = 0;          // index of the oldest key in ring_
  size_t count_ = 0;          // keys held
  bool second_half_ = false;  // the 0 of an extended key went out: its scan code is next
  uint8_t scan_code_ = 0;     // that scan code
};
