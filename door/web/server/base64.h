// Base64 (RFC 4648, the standard alphabet with padding), as the WebSocket handshake uses it.
#pragma once

#include <string>
#include <string_view>

std::string Base64Encode(std::string_view bytes);

// Whether `text` is the padded Base64 of exactly `size` bytes (a Sec-WebSocket-Key is of 16).
bool IsBase64Of(std::string_view text, size_t size);
