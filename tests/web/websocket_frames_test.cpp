/*
 * Checks both directions of the WebSocket framing. For reading, ClientFrame and CloseBody build
 * the bytes a client would send, and Events feeds them to a WebSocketReader in steps and writes
 * each event as a short string to compare. For writing, WsFrame and WsCloseFrame are compared with
 * bytes worked out by hand. The reader keeps an unfinished message between calls, while the caller
 * owns the buffer and must remove the bytes each call reports as used.
 */
#include "websocket_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The literal also holds a closing zero, so uses must keep to the first four bytes.
constexpr char kMask[] = "\x37\xfa\x21\x3d";

// A frame as a client sends it: FIN and opcode in `first`, masked with kMask unless `masked` is
// false.
std::string ClientFrame(uint8_t first, const std::string& payload, bool masked = true) {
  std::string frame(1, char(first));
  uint8_t mask_bit = masked ? 0x80 : 0;
  // Lengths under 126 fit the second byte. There 126 announces a two-byte length and 127 an
  // eight-byte one, both high byte first: 300 goes as 126, 0x01, 0x2c.
  if (payload.size() < 126) {
    frame += char(mask_bit | payload.size());
  } else if (payload.size() <= 0xFFFF) {
    frame += char(mask_bit | 126);
    frame += char(payload.size() >> 8);
    frame += char(payload.size() & 0xFF);
  } else {
    frame += char(mask_bit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += char((payload.size() >> shift) & 0xFF);
  }
  if (!masked) return frame + payload;
  frame.append(kMask, 4);
  // The key repeats every four bytes, counted from the payload's start; the same XOR on the
  // reader's side gives the payload back.
  for (size_t i = 0; i < payload.size(); ++i) frame += char(payload[i] ^ kMask[i % 4]);
  return frame;
}

// The code goes high byte first: 1000 is 0x03e8, so 0x03 then 0xe8.
std::string CloseBody(uint16_t code, const std::string& reason = "") {
  return std::string{char(code >> 8), char(code & 0xFF)} + reason;
}

// Every event `bytes` gives, as "kind:payload" or "close:code" / "error:code"; the reader is fed
// in `piece`-byte steps, as reads would bring them. Reading stops at an error.
std::vector<std::string> Events(const std::string& bytes, size_t piece, size_t max = 64) {
  WebSocketReader reader(max);
  std::vector<std::string> events;
  std::string buffer;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    buffer += bytes.substr(at, piece);
    // One step may bring several frames, so events are drawn until there is none. With all the
    // bytes in one piece no later step follows, so kNone must mean that nothing more can be had
    // from the buffer.
    for (;;) {
      size_t used = 0;
      WsEvent event = reader.Next(buffer, used);
      buffer.erase(0, used);
      if (event.kind == WsEvent::kNone) break;
      // Indexed by the event's kind, so the names must stand in the order of the kinds' values.
      static const char* kNames[] = {"none", "text", "binary", "close", "ping", "pong", "error"};
      bool coded = event.kind == WsEvent::kClose || event.kind == WsEvent::kError;
      // A code is followed by a slash only when there is a payload: "close:1000/bye", but
      // "close:1005". An error that carried a payload would therefore not match a plain
      // "error:1002".
      events.push_back(
          std::string(kNames[event.kind]) + ":" +
          (coded ? std::to_string(event.code) + (event.payload.empty() ? "" : "/") : "") +
          event.payload);
      if (event.kind == WsEvent::kError) return events;
    }
  }
  return events;
}

TEST(WebSocketFramesTest, ClientFramesAndWhatTheyGive) {
  using V = std::vector<std::string>;
  // In the first byte, 0x80 marks a message's last frame and the low four bits are the opcode:
  // 0x01 opens a text in fragments, 0x00 goes on with it and 0x80 ends it. Errors carry the close
  // code to answer with: 1002 for a broken protocol, 1007 for bad text, 1009 for too much. 1005
  // stands for a close without a code, so it is refused when actually sent.
  struct Case {
    const char* what;
    std::string bytes;
    V events;
  } cases[] = {
      {"masked text", ClientFrame(0x81, "keys"), V{"text:keys"}},
      {"binary", ClientFrame(0x82, "\x01\x02"), V{"binary:\x01\x02"}},
      {"fragments with a ping between",
       ClientFrame(0x01, "ab") + ClientFrame(0x89, "p") + ClientFrame(0x00, "cd") +
           ClientFrame(0x80, "e"),
       V{"ping:p", "text:abcde"}},
      {"a UTF-8 character split over fragments",
       ClientFrame(0x01, "\xc3") + ClientFrame(0x80, "\xa9"), V{"text:\xc3\xa9"}},
      {"16-bit length", ClientFrame(0x81, std::string(60, 'x')) + ClientFrame(0x8A, ""),
       V{"text:" + std::string(60, 'x'), "pong:"}},
      {"close with code and reason", ClientFrame(0x88, CloseBody(1000, "bye")),
       V{"close:1000/bye"}},
      {"close without code", ClientFrame(0x88, ""), V{"close:1005"}},
      {"unmasked", ClientFrame(0x81, "keys", false), V{"error:1002"}},
      {"reserved bit", ClientFrame(0xC1, "keys"), V{"error:1002"}},
      {"unknown opcode", ClientFrame(0x83, "x"), V{"error:1002"}},
      {"unknown control opcode", ClientFrame(0x8B, "x"), V{"error:1002"}},
      {"continuation with nothing open", ClientFrame(0x80, "x"), V{"error:1002"}},
      {"a new message inside a fragmented one", ClientFrame(0x01, "a") + ClientFrame(0x81, "b"),
       V{"error:1002"}},
      {"fragmented ping", ClientFrame(0x09, "p"), V{"error:1002"}},
      {"control frame over 125 bytes", ClientFrame(0x89, std::string(126, 'p')), V{"error:1002"}},
      {"message over the limit", ClientFrame(0x81, std::string(65, 'x')), V{"error:1009"}},
      {"fragments over the limit together",
       ClientFrame(0x01, std::string(40, 'x')) + ClientFrame(0x80, std::string(25, 'x')),
       V{"error:1009"}},
      {"64-bit length with the top bit set", std::string("\x81\xff\x80\0\0\0\0\0\0\x01", 10),
       V{"error:1002"}},
      {"text that is no UTF-8", ClientFrame(0x81, "\xc0\xaf"), V{"error:1007"}},
      {"a surrogate in text", ClientFrame(0x81, "\xed\xa0\x80"), V{"error:1007"}},
      {"close with a one-byte body", ClientFrame(0x88, "\x03"), V{"error:1002"}},
      {"close with a reserved code", ClientFrame(0x88, CloseBody(1005)), V{"error:1002"}},
      {"close with a code out of range", ClientFrame(0x88, CloseBody(999)), V{"error:1002"}},
      {"close with an application's code", ClientFrame(0x88, CloseBody(4000)), V{"close:4000"}},
      {"close whose reason is no UTF-8", ClientFrame(0x88, CloseBody(1000, "\xff")),
       V{"error:1007"}},
  };
  for (const Case& c : cases) {
    // Byte by byte, headers, masks and characters all arrive split, and the events must come out
    // the same.
    for (size_t piece : {c.bytes.size(), size_t(1)})
      EXPECT_EQ(Events(c.bytes, piece), c.events) << c.what << " in pieces of " << piece;
  }
}

// A 64 KiB key frame, the largest the door takes, and one byte more.
TEST(WebSocketFramesTest, LimitIsInclusive) {
  // 65536 is one more than a two-byte length can hold, so both frames use the eight-byte form.
  const size_t limit = 64 * 1024;
  EXPECT_EQ(Events(ClientFrame(0x81, std::string(limit, 'k')), 4096, limit).size(), 1u);
  EXPECT_EQ(Events(ClientFrame(0x81, std::string(limit + 1, 'k')), 4096, limit),
            std::vector<std::string>{"error:1009"});
}

// A server's frames are unmasked, so the second byte is the bare length, without the top bit.
TEST(WebSocketFramesTest, ServerFrames) {
  EXPECT_EQ(WsFrame(WsOpcode::kBinary, "hi"), std::string("\x82\x02hi"));
  EXPECT_EQ(WsFrame(WsOpcode::kPing, ""), std::string("\x89\x00", 2));
  std::string medium = WsFrame(WsOpcode::kBinary, std::string(300, 'x'));
  // 300 is 0x012c, behind the marker 0x7e (126). The header takes 4 bytes, which makes 304 in all.
  EXPECT_EQ(medium.substr(0, 4), std::string("\x82\x7e\x01\x2c"));
  EXPECT_EQ(medium.size(), 304u);
  std::string large = WsFrame(WsOpcode::kBinary, std::string(70000, 'x'));
  // 70000 is 0x011170, filled up to eight bytes. The length is given for the literal because of
  // its zeros.
  EXPECT_EQ(large.substr(0, 10), std::string("\x82\x7f\0\0\0\0\0\x01\x11\x70", 10));
  // The payload is 9 bytes: two for the code, 1013 or 0x03f5, and seven for the reason.
  EXPECT_EQ(WsCloseFrame(1013, "refused"), std::string("\x88\x09\x03\xf5refused"));
}

}  // namespace
