// libFuzzer entry for the PROXY header parser, which reads the first bytes of every connection a
// balancer opens: a complete header never claims more bytes than came or than kMaxProxyHeader,
// names only a valid address, and reads the same from exactly its own bytes; every shorter
// beginning of it asks for more; and nothing longer than kMaxProxyHeader is waited on.
#include <arpa/inet.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "proxy/proxy_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ProxyHeader header = ParseProxyHeader(bytes);
  if (header.state == HeaderState::kIncomplete && size >= kMaxProxyHeader) std::abort();
  if (header.state != HeaderState::kComplete) return 0;
  if (header.length == 0 || header.length > size || header.length > kMaxProxyHeader) std::abort();
  if (header.source) {
    unsigned char raw[16];
    if (inet_pton(AF_INET, header.source->c_str(), raw) != 1 &&
        inet_pton(AF_INET6, header.source->c_str(), raw) != 1)
      std::abort();
  }
  ProxyHeader own = ParseProxyHeader(bytes.substr(0, header.length));
  if (own.state != HeaderState::kComplete || own.length != header.length ||
      own.source != header.source)
    std::abort();
  for (size_t n = 0; n < header.length; ++n)
    if (ParseProxyHeader(bytes.substr(0, n)).state != HeaderState::kIncomplete) std::abort();
  return 0;
}
