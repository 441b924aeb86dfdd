/*
 * Gathers queued chunks into one sendmsg call at a time, then drops or advances them by what the
 * socket accepted. The byte count covers the unsent part of all chunks, so pushes add to it and
 * only accepted bytes leave it. Both pushes refuse empty input, so a queued chunk has at least one
 * byte left to send.
 */
#include "output_queue.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>

void OutputQueue::Push(std::string bytes) {
  if (bytes.empty()) return;
  bytes_ += bytes.size();
  Chunk chunk;
  chunk.own = std::move(bytes);
  chunks_.push_back(std::move(chunk));
}

void OutputQueue::PushShared(const std::string* body) {
  if (body->empty()) return;
  bytes_ += body->size();
  Chunk chunk;
  chunk.shared = body;
  chunks_.push_back(std::move(chunk));
}

OutputQueue::Flush OutputQueue::WriteTo(int fd) {
  constexpr size_t kMaxPieces = 16;
  size_t budget = kSliceBytes;
  while (!chunks_.empty()) {
    // One slice per call: a visitor with megabytes to take gets them over many turns of the
    // loop, the other visitors' turns in between, and the socket is asked again once writable.
    if (budget == 0) return Flush::kSliced;
    struct iovec pieces[kMaxPieces];
    size_t count = 0;
    size_t offered = 0;
    for (auto it = chunks_.begin(); it != chunks_.end() && count < kMaxPieces && offered < budget;
         ++it, ++count) {
      pieces[count].iov_base = const_cast<char*>(it->data() + it->sent);
      pieces[count].iov_len = std::min(it->size() - it->sent, budget - offered);
      offered += pieces[count].iov_len;
    }
    struct msghdr message = {};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? Flush::kBlocked : Flush::kFailed;
    }
    bytes_ -= size_t(sent);
    budget -= size_t(sent);
    auto left = size_t(sent);
    // The socket may stop inside a chunk: with chunks of 100 and 50 bytes and 120 sent, the first
    // is popped and the second keeps sent = 20.
    while (left > 0) {
      Chunk& front = chunks_.front();
      size_t rest = front.size() - front.sent;
      if (left < rest) {
        front.sent += left;
        break;
      }
      left -= rest;
      chunks_.pop_front();
    }
  }
  return Flush::kDone;
}
