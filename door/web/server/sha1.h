// SHA-1 (FIPS 180-4), for the WebSocket handshake's Sec-WebSocket-Accept only: the door hashes a
// client's key with a fixed suffix, nothing that needs a hash to resist collisions.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using Sha1Digest = std::array<uint8_t, 20>;

Sha1Digest Sha1(std::string_view data);
