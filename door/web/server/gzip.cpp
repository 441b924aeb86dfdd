/*
 * Compresses a whole buffer in one deflate call, into an output sized beforehand for the worst
 * case and then cut to the bytes made.
 */
#include "gzip.h"

#include <zlib.h>

#include <stdexcept>

std::string Gzip(std::string_view data) {
  z_stream stream = {};
  // 15 + 16: the largest window, with gzip's header and trailer; memLevel 9: the most memory.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip: cannot start zlib");
  // The bound depends on the settings given to deflateInit2, so it is asked for afterwards.
  std::string out(deflateBound(&stream, uLong(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  int result = deflate(&stream, Z_FINISH);
  size_t made = out.size() - stream.avail_out;
  // Released before the result is checked, so that the throw below does not leak zlib's state.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("gzip: zlib did not finish");
  out.resize(made);
  return out;
}
