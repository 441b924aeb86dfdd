// Memory-to-memory wrappers of the benchmark peer's entry points.
#include "peer_codec.h"

#include <cstring>
#include <memory>

namespace {

struct Cursor {
  const uint8_t* in;
  size_t in_left;
  uint8_t* out;
  size_t out_len;              // bytes written so far
  size_t out_room;             // bytes `out` holds
  std::vector<uint8_t>* grow;  // when set, output is appended here instead
};

unsigned int ReadCursor(char* buf, unsigned int* size, void* param) {
  Cursor& c = *static_cast<Cursor*>(param);
  size_t n = *size < c.in_left ? *size : c.in_left;
  std::memcpy(buf, c.in, n);
  c.in += n;
  c.in_left -= n;
  return unsigned(n);
}

void WriteCursor(char* buf, unsigned int* size, void* param) {
  Cursor& c = *static_cast<Cursor*>(param);
  if (c.grow) {
    c.grow->insert(c.grow->end(), buf, buf + *size);
    return;
  }
  size_t n = *size;
  if (c.out_len + n <= c.out_room) std::memcpy(c.out + c.out_len, buf, n);
  c.out_len += n;
}

}  // namespace

std::vector<uint8_t> PeerImplode(const std::vector<uint8_t>& data, unsigned coding,
                                 unsigned dictionary_bytes) {
  std::vector<uint8_t> stream;
  std::unique_ptr<char[]> work(new char[PEER_WORK_SIZE]());
  Cursor c{data.data(), data.size(), nullptr, 0, 0, &stream};
  unsigned type = coding, dsize = dictionary_bytes;
  if (implode(ReadCursor, WriteCursor, work.get(), &c, &type, &dsize) != 0) stream.clear();
  return stream;
}

unsigned PeerExplode(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out, size_t& out_len,
                     uint8_t* work) {
  Cursor c{stream.data(), stream.size(), out.data(), 0, out.size(), nullptr};
  unsigned result = explode(ReadCursor, WriteCursor, reinterpret_cast<char*>(work), &c);
  out_len = c.out_len;
  return result;
}
