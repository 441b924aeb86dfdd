// WebSocket frames (RFC 6455 section 5) as the door's server side reads and writes them: frames
// from a client must be masked; a message may come in fragments, with control frames between;
// a message longer than the door takes, a text message that is no UTF-8 or any breach of the
// framing is an error that carries the close code to answer with. Frames the door sends are
// unmasked and whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class WsOpcode : uint8_t {
  kContinuation = 0,
  kText = 1,
  kBinary = 2,
  kClose = 8,
  kPing = 9,
  kPong = 10,
};

// Close codes the door uses (RFC 6455 section 7.4.1).
constexpr uint16_t kCloseNormal = 1000;
constexpr uint16_t kCloseGoingAway = 1001;
constexpr uint16_t kCloseProtocolError = 1002;
constexpr uint16_t kCloseNoStatus = 1005;  // a close frame without a code
constexpr uint16_t kCloseBadData = 1007;   // a text message that is not UTF-8
constexpr uint16_t kCloseTooBig = 1009;
constexpr uint16_t kCloseBrokenOff = 1011;  // "internal error": the session's runner died
constexpr uint16_t kCloseTryLater = 1013;

struct WsEvent {
  enum Kind { kNone, kText, kBinary, kClose, kPing, kPong, kError } kind = kNone;
  std::string payload;  // the message, ping or pong data, or the close reason
  uint16_t code = 0;    // kClose: the peer's code; kError: the code to close with
};

class WebSocketReader {
 public:
  explicit WebSocketReader(size_t max_message) : max_message_(max_message) {}

  // The next event from the front of `data`: a whole message, a control frame, or an error
  // (after which the connection is to be closed); kNone when `data` holds no whole frame yet.
  // `used` is set to the bytes taken (0 with kNone or kError).
  WsEvent Next(std::string_view data, size_t& used);

 private:
  size_t max_message_;       // bytes, of all fragments together
  bool in_message_ = false;  // a fragmented message is open
  WsOpcode message_opcode_ = WsOpcode::kText;
  std::string message_;  // its fragments so far
};

// One unmasked frame with FIN set.
std::string WsFrame(WsOpcode opcode, std::string_view payload);

// A close frame with `code` and `reason` (at most 123 bytes).
std::string WsCloseFrame(uint16_t code, std::string_view reason);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view text);
