// The keys of one visitor on their way to the session's terminal, held in order until the
// terminal takes them. Bounded: past kKeysHigh bytes held the queue is full, and the door stops
// reading the visitor's socket (the keys wait in the network, at the visitor's cost) until it is
// under kKeysLow again. Nothing is to be written before Open(): until the runner's first output
// its terminal may not be raw yet, where a Ctrl-C typed first would be a signal that kills it.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

constexpr size_t kKeysHigh = 64 * 1024;  // bytes: one full key frame
constexpr size_t kKeysLow = 16 * 1024;   // bytes

class KeyQueue {
 public:
  // Takes one key frame; dropped after Close().
  void Push(std::string keys);

  // The terminal may take keys from now on.
  void Open() { opened_ = true; }

  // The terminal is going: what is held is dropped and nothing is taken any more.
  void Close();

  // What to write next (empty: nothing, or not open yet).
  std::string_view Front() const;

  // The terminal took `count` bytes of Front().
  void Taken(size_t count);

  bool full() const { return full_; }
  size_t held() const { return held_; }  // bytes

 private:
  std::deque<std::string> queue_;  // oldest first; the front one partly taken by `front_taken_`
  size_t front_taken_ = 0;
  size_t held_ = 0;
  bool opened_ = false;
  bool closed_ = false;
  bool full_ = false;
};
