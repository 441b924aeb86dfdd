// libFuzzer entry for the web door's WebSocket frame reader, which reads every byte a visitor's
// page sends once its session is open: frames cut anywhere read as the same events as frames
// that came whole, an event never takes more bytes than came, no message is longer than the
// bound, a text message is UTF-8, and a control frame's payload fits its 125 bytes.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "websocket_frames.h"

namespace {

constexpr size_t kMaxMessage = 4096;

// The events of `data` fed in reads of `piece` bytes (0: all at once), up to the first error.
std::vector<WsEvent> Events(std::string_view data, size_t piece) {
  WebSocketReader reader(kMaxMessage);
  std::vector<WsEvent> events;
  std::string buffer;
  size_t fed = 0;
  while (fed < data.size() || !buffer.empty()) {
    size_t take = piece == 0 ? data.size() - fed : std::min(piece, data.size() - fed);
    buffer.append(data.substr(fed, take));
    fed += take;
    for (;;) {
      size_t used = 0;
      WsEvent event = reader.Next(buffer, used);
      if (used > buffer.size()) std::abort();
      buffer.erase(0, used);
      if (event.kind == WsEvent::kNone) break;
      events.push_back(event);
      if (event.kind == WsEvent::kError) return events;
    }
    if (take == 0) break;  // all fed, and no whole frame is left
  }
  return events;
}

bool Same(const WsEvent& a, const WsEvent& b) {
  return a.kind == b.kind && a.payload == b.payload && a.code == b.code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t piece = data[0] % 8 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<WsEvent> whole = Events(bytes, 0), pieces = Events(bytes, piece);
  if (whole.size() != pieces.size()) std::abort();
  for (size_t i = 0; i < whole.size(); ++i) {
    const WsEvent& event = whole[i];
    if (!Same(event, pieces[i])) std::abort();
    if (event.payload.size() > kMaxMessage) std::abort();
    if (event.kind == WsEvent::kText && !IsUtf8(event.payload)) std::abort();
    bool control = event.kind == WsEvent::kPing || event.kind == WsEvent::kPong ||
                   event.kind == WsEvent::kClose;
    if (control && event.payload.size() > 125) std::abort();
  }
  return 0;
}
