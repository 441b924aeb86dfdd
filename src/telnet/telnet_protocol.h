// The telnet protocol's fixed bytes (RFC 854) and the options the telnet door takes part in:
// BINARY (RFC 856), ECHO (RFC 857), SGA (RFC 858), TTYPE (RFC 1091) and NAWS (RFC 1073).
#pragma once

#include <cstdint>

namespace telnet {

constexpr uint8_t kIac = 255;   // "interpret as command": starts every command; doubled for 255
constexpr uint8_t kDont = 254;  // the four negotiation verbs, each followed by an option
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;  // subnegotiation begins: IAC SB option ... IAC SE
constexpr uint8_t kSe = 240;

constexpr uint8_t kBinary = 0;  // 8-bit data, no CR NUL
constexpr uint8_t kEcho = 1;    // the door echoes; the client does not
constexpr uint8_t kSga = 3;     // suppress go-ahead: character at a time
constexpr uint8_t kTtype = 24;  // terminal type: SB TTYPE SEND, answered SB TTYPE IS name
constexpr uint8_t kNaws = 31;   // window size: SB NAWS width(16 bits) height(16 bits)

constexpr uint8_t kTtypeIs = 0;
constexpr uint8_t kTtypeSend = 1;

}  // namespace telnet
