/*
 * Reads client frames out of a byte buffer and builds the server's own frames.
 * WebSocketReader::Next checks a frame's header, waits until the whole frame is there, unmasks it,
 * and then either returns a control event at once or adds the payload to the open message. That
 * message lives in the reader between calls, so one reader must serve one connection and be fed
 * its bytes in order. Text messages and close reasons must pass IsUtf8 before they are handed on.
 */
#include "websocket_frames.h"

namespace {

WsEvent Error(uint16_t code) {
  WsEvent event;
  event.kind = WsEvent::kError;
  event.code = code;
  return event;
}

// Close codes a peer may send (RFC 6455 section 7.4): the defined ones that may appear on the
// wire, and those for libraries and applications.
bool IsSendableCloseCode(uint16_t code) {
  if (code >= 3000 && code <= 4999) return true;
  return code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006;
}

// A control frame's event; close frames are checked for a valid code and reason.
WsEvent ControlEvent(WsOpcode opcode, std::string payload) {
  WsEvent event;
  event.payload = std::move(payload);
  if (opcode == WsOpcode::kPing) {
    event.kind = WsEvent::kPing;
  } else if (opcode == WsOpcode::kPong) {
    event.kind = WsEvent::kPong;
  } else {
    event.kind = WsEvent::kClose;
    // Stays if the payload is empty. One byte can't hold a code and is an error; otherwise the
    // first two bytes are the code, high byte first (0x03 0xE8 is 1000), and the rest is the
    // reason.
    event.code = kCloseNoStatus;
    if (event.payload.size() == 1) return Error(kCloseProtocolError);
    if (event.payload.size() >= 2) {
      event.code = uint16_t(uint8_t(event.payload[0]) << 8 | uint8_t(event.payload[1]));
      if (!IsSendableCloseCode(event.code)) return Error(kCloseProtocolError);
      event.payload.erase(0, 2);
      if (!IsUtf8(event.payload)) return Error(kCloseBadData);
    }
  }
  return event;
}

}  // namespace

// Fragments are moved into message_ as they are read, so `used` can be above 0 even when kNone
// comes back. The caller must drop those bytes, or the same fragments would be added twice.
WsEvent WebSocketReader::Next(std::string_view data, size_t& used) {
  used = 0;
  for (size_t at = 0;;) {
    if (data.size() - at < 2) return {};
    auto first = uint8_t(data[at]), second = uint8_t(data[at + 1]);
    bool fin = first & 0x80;
    auto opcode = WsOpcode(first & 0x0F);
    if ((first & 0x70) != 0 || !(second & 0x80))
      return Error(kCloseProtocolError);  // RSV; unmasked
    bool control = (first & 0x08) != 0;
    // The top bit of the opcode marks control frames: 8 to 10 pass and 11 to 15 are refused, while
    // data frames pass as 0 to 2 and 3 to 7 are refused.
    if (control ? opcode > WsOpcode::kPong : opcode > WsOpcode::kBinary)
      return Error(kCloseProtocolError);
    uint64_t length = second & 0x7F;
    size_t header = 2;
    if (length >= 126) {
      size_t bytes = length == 126 ? 2 : 8;
      if (data.size() - at < 2 + bytes) return {};
      length = 0;
      for (size_t i = 0; i < bytes; ++i) length = length << 8 | uint8_t(data[at + 2 + i]);
      header += bytes;
      if (length >> 63) return Error(kCloseProtocolError);
    }
    // Control frames may not be fragmented or exceed 125 bytes, so they can come between fragments
    // without touching the open message.
    if (control && (!fin || length > 125)) return Error(kCloseProtocolError);
    if (!control) {
      // A continuation needs an open message, and a new text or binary frame needs none open.
      if ((opcode == WsOpcode::kContinuation) != in_message_) return Error(kCloseProtocolError);
      // Checked from the header alone, before the payload is waited for, so an oversized frame is
      // never buffered to its end. message_ never exceeds max_message_, so the subtraction can't
      // wrap.
      if (length > max_message_ - message_.size()) return Error(kCloseTooBig);
    }
    // Nothing of this frame has been stored yet, so the next call can parse it again from its
    // first byte. The 4 is the masking key.
    if (data.size() - at < header + 4 + length) return {};
    const char* mask = data.data() + at + header;
    std::string payload(data.substr(at + header + 4, length));
    for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
    at += header + 4 + length;
    if (control) {
      used = at;
      return ControlEvent(opcode, std::move(payload));
    }
    // Continuations carry opcode 0, so the first fragment's opcode is kept to tell text from
    // binary at the end.
    if (opcode != WsOpcode::kContinuation) message_opcode_ = opcode;
    message_ += payload;
    in_message_ = !fin;
    if (!fin) {  // taken; the next fragment may already be here
      used = at;
      continue;
    }
    used = at;
    WsEvent event;
    event.kind = message_opcode_ == WsOpcode::kText ? WsEvent::kText : WsEvent::kBinary;
    event.payload = std::move(message_);
    // A moved-from string has unspecified contents; clearing it makes the next message's size
    // count start at 0.
    message_.clear();
    // Checked on the joined message, since a character may be split between two fragments.
    if (event.kind == WsEvent::kText && !IsUtf8(event.payload)) return Error(kCloseBadData);
    return event;
  }
}

std::string WsFrame(WsOpcode opcode, std::string_view payload) {
  std::string frame;
  // Ten bytes is the longest header: two, plus an eight-byte length.
  frame.reserve(payload.size() + 10);
  frame += char(0x80 | uint8_t(opcode));
  if (payload.size() < 126) {
    frame += char(payload.size());
  } else if (payload.size() <= 0xFFFF) {
    // 126 announces a two-byte length, high byte first: 300 bytes are sent as 126, 0x01, 0x2C.
    frame += char(126);
    frame += char(payload.size() >> 8);
    frame += char(payload.size() & 0xFF);
  } else {
    frame += char(127);
    for (int shift = 56; shift >= 0; shift -= 8)
      frame += char((uint64_t(payload.size()) >> shift) & 0xFF);
  }
  frame += payload;
  return frame;
}

std::string WsCloseFrame(uint16_t code, std::string_view reason) {
  std::string payload;
  payload += char(code >> 8);
  payload += char(code & 0xFF);
  // With the two code bytes this makes 125, the most a control frame may carry.
  payload += reason.substr(0, 123);
  return WsFrame(WsOpcode::kClose, payload);
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto byte = uint8_t(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    // `least` is the smallest code point that needs this many bytes; anything below it is an
    // overlong form. 0xC0 0x80 decodes to 0, under 0x80, and is refused.
    uint32_t point, least;
    if ((byte & 0xE0) == 0xC0) {
      extra = 1, point = byte & 0x1F, least = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      extra = 2, point = byte & 0x0F, least = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      extra = 3, point = byte & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // The sequence is cut off by the end of the text; this also keeps the loop below within
    // bounds.
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      auto next = uint8_t(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: 0xE2 0x82 0xAC goes from 0x2 to 0x82 to 0x20AC.
      point = point << 6 | (next & 0x3F);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}
