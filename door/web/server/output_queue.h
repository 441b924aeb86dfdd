// What a connection still has to send, in order: bytes of its own (answer heads, frames) and
// bodies shared by every connection (the page's files, never copied per visitor).
#pragma once

#include <cstddef>
#include <deque>
#include <string>

class OutputQueue {
 public:
  void Push(std::string bytes);
  // `body` must outlive the queue's use of it.
  void PushShared(const std::string* body);

  // The most one WriteTo sends: small enough that thousands of connections with large answers
  // each take a short turn of the loop, large enough for a screen's output in one.
  static constexpr size_t kSliceBytes = 32 * 1024;

  enum class Flush { kDone, kSliced, kBlocked, kFailed };
  // Writes what the socket `fd` takes now, at most kSliceBytes: kDone when all is sent,
  // kSliced when the slice is used up (the socket may take more at once), kBlocked when the
  // socket is full (wait until it is writable), kFailed when the connection is gone (errno set).
  Flush WriteTo(int fd);

  size_t size() const { return bytes_; }
  bool empty() const { return bytes_ == 0; }

 private:
  struct Chunk {
    std::string own;
    const std::string* shared = nullptr;
    size_t sent = 0;
    size_t size() const { return shared ? shared->size() : own.size(); }
    const char* data() const { return shared ? shared->data() : own.data(); }
  };
  std::deque<Chunk> chunks_;
  size_t bytes_ = 0;  // not yet sent
};
