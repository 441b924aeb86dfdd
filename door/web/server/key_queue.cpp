/*
 * Keeps frames whole and counts their bytes, with two marks so that reading does not flap.
 */
#include "key_queue.h"

void KeyQueue::Push(std::string keys) {
  if (closed_ || keys.empty()) return;
  held_ += keys.size();
  queue_.push_back(std::move(keys));
  if (held_ > kKeysHigh) full_ = true;
}

void KeyQueue::Close() {
  closed_ = true;
  queue_.clear();
  front_taken_ = 0;
  held_ = 0;
  full_ = false;
}

std::string_view KeyQueue::Front() const {
  if (!opened_ || queue_.empty()) return {};
  return std::string_view(queue_.front()).substr(front_taken_);
}

void KeyQueue::Taken(size_t count) {
  held_ -= count;
  front_taken_ += count;
  if (front_taken_ == queue_.front().size()) {
    queue_.pop_front();
    front_taken_ = 0;
  }
  // Between the marks the flag keeps its value: after 70000 bytes it stays set until fewer than
  // 16384 remain.
  if (full_ && held_ < kKeysLow) full_ = false;
}
