// The gzip form of a static file, made once when the server loads it (zlib's deflate, at its
// best compression, since it is done only once).
#pragma once

#include <string>
#include <string_view>

// `data` as one gzip member. Throws std::runtime_error when zlib fails.
std::string Gzip(std::string_view data);
