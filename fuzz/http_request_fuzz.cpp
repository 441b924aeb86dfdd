// libFuzzer entry for the web door's HTTP request reader, which reads every byte a visitor sends
// before its request is answered: a request read in pieces reads as one read whole (the scan
// kept between reads skips nothing and finds nothing twice), a complete one claims no more bytes
// than came or than the header bound, and no buffer past the bound is ever waited on.
#include <cstdlib>
#include <string_view>

#include "http_request.h"

namespace {

HttpParse InPieces(std::string_view bytes, size_t piece, HttpRequest& request, size_t& consumed) {
  HttpScan scan;
  for (size_t end = std::min(piece, bytes.size());; end = std::min(end + piece, bytes.size())) {
    HttpParse result = ParseHttpRequest(bytes.substr(0, end), scan, request, consumed);
    if (result != HttpParse::kIncomplete || end == bytes.size()) return result;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = data[0] % 16 + 1;  // the first byte: the size of each read
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  HttpRequest whole, pieces;
  size_t whole_consumed = 0, pieces_consumed = 0;
  HttpScan scan;
  HttpParse at_once = ParseHttpRequest(bytes, scan, whole, whole_consumed);
  HttpParse in_pieces = InPieces(bytes, piece, pieces, pieces_consumed);
  if (at_once != in_pieces) std::abort();
  if (at_once == HttpParse::kIncomplete && bytes.size() > kMaxHeaderBytes) std::abort();
  if (at_once != HttpParse::kComplete) return 0;
  if (whole_consumed != pieces_consumed || whole_consumed > bytes.size() ||
      whole_consumed > kMaxHeaderBytes)
    std::abort();
  if (whole.target != pieces.target || whole.headers != pieces.headers ||
      whole.content_length != pieces.content_length || whole.chunked != pieces.chunked)
    std::abort();
  if (whole.chunked && whole.Header("content-length")) std::abort();  // the smuggling pair
  return 0;
}
