// The header section of one HTTP/1.x request, parsed strictly: a request line of a token method,
// a target of visible ASCII and HTTP/1.0 or 1.1, then header lines of a token name, a colon and a
// value without control bytes, each line ended by CR LF. Anything else is refused (400) rather
// than guessed at, so that the door and any proxy before it never read one request two ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr size_t kMaxHeaderBytes = 16 * 1024;  // request line and headers together

struct HttpRequest {
  std::string method;
  std::string target;
  int minor_version = 1;                                     // HTTP/1.0 or HTTP/1.1
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  uint64_t content_length = 0;                               // bytes of body
  bool chunked = false;                                      // a body of chunks follows
  bool keep_alive = true;  // the connection may carry a next request
  bool upgrade = false;    // Connection: upgrade with an Upgrade header

  // The value of header `name` (lower case), or null when absent.
  const std::string* Header(std::string_view name) const;
};

enum class HttpParse {
  kIncomplete,      // the header section has not all come: read more
  kComplete,        // `request` is filled and `consumed` bytes make its header section
  kBad,             // 400
  kTooLarge,        // 431: no end of the header section within kMaxHeaderBytes (empty lines
                    // before the request counted)
  kNotImplemented,  // 501: a transfer coding the door does not read
};

// How far earlier calls on the same request looked through its buffer, so that a request
// arriving byte by byte costs linear time. A new request starts from a new one.
struct HttpScan {
  size_t blank = 0;     // bytes of empty lines before the request line, as far as seen
  size_t searched = 0;  // bytes looked through for the header section's end
};

// Parses the request whose header section starts `buffer` (after any empty lines); `scan` is
// updated on kIncomplete.
HttpParse ParseHttpRequest(std::string_view buffer, HttpScan& scan, HttpRequest& request,
                           size_t& consumed);
