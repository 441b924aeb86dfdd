// The benchmark peer: the two entry points of the Debian library linked for comparison only
// (libstorm-dev), with memory-to-memory wrappers. The prototypes are the library's documented
// ones: callbacks for input and output, a caller's work buffer, an opaque parameter handed back
// to the callbacks; implode also takes the literal coding (0 binary, 1 coded) and the dictionary
// size in bytes. Both return 0 when they succeed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
unsigned int implode(unsigned int (*read_buf)(char* buf, unsigned int* size, void* param),
                     void (*write_buf)(char* buf, unsigned int* size, void* param), char* work_buf,
                     void* param, unsigned int* type, unsigned int* dsize);
unsigned int explode(unsigned int (*read_buf)(char* buf, unsigned int* size, void* param),
                     void (*write_buf)(char* buf, unsigned int* size, void* param), char* work_buf,
                     void* param);
}

// Bytes of work buffer handed to the peer: far more than either entry point needs on any build
// of it, so its layout never matters here.
constexpr size_t PEER_WORK_SIZE = 1 << 20;

// Encodes `data` with the peer (literal coding 0 or 1, dictionary of 1,024, 2,048 or 4,096
// bytes); an empty result when the peer reports failure.
std::vector<uint8_t> PeerImplode(const std::vector<uint8_t>& data, unsigned coding,
                                 unsigned dictionary_bytes);

// Decodes `stream` with the peer into `out`, which must have room for the whole output (the
// bytes beyond room are dropped and counted). Returns the peer's result; `out_len` is set to
// the bytes decoded.
unsigned PeerExplode(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out, size_t& out_len,
                     uint8_t* work);
