#include "web_door.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "base64.h"
#include "door_log.h"
#include "http_answer.h"
#include "key_queue.h"
#include "output_queue.h"
#include "posix/monotonic_clock.h"
#include "posix/signal_notes.h"
#include "request_path.h"
#include "session_pty.h"
#include "sha1.h"
#include "websocket_frames.h"

namespace {

constexpr size_t kMaxKeyFrame = 64 * 1024;  // bytes: room for a paste, far less than anyone types
// Output flow control, per connection: past kHighWater bytes queued for a browser that reads
// slowly, the runner's terminal is no longer read (qel then waits in its own write) until the
// queue is under kLowWater again. The visitor's keys are not read meanwhile either: a runner that
// waits in its write takes no input.
constexpr size_t kHighWater = 256 * 1024;    // bytes
constexpr size_t kLowWater = 64 * 1024;      // bytes
constexpr size_t kReadSize = 64 * 1024;      // bytes, of one read from a socket or a terminal
constexpr int64_t kShutdownMs = 30000;       // longest wait for the runners at a stop
constexpr int64_t kCloseWaitMs = 30000;      // a close handshake's answer awaited
constexpr int64_t kKeepAliveMs = 5000;       // an idle kept-alive connection is closed after this
constexpr int64_t kStalledAnswerMs = 30000;  // an answer nobody reads is given up after this
constexpr int64_t kFlushAtExitMs = 2000;     // last frames' time to leave at a stop
constexpr int64_t kTickMs = 1000;            // timeouts, pings and kills are looked at this often
constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

enum Kind : uint64_t { kListenerTag = 1, kSignalsTag, kConnectionTag, kTerminalTag };
constexpr int kKindShift = 56;

uint64_t Tag(Kind kind, uint64_t id) {
  return uint64_t(kind) << kKindShift | id;
}

std::string Lower(std::string text) {
  for (char& c : text) c = char(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsIp(const std::string& text) {
  unsigned char parsed[16];
  return inet_pton(AF_INET, text.c_str(), parsed) == 1 ||
         inet_pton(AF_INET6, text.c_str(), parsed) == 1;
}

// An IPv4 peer of a dual-stack socket comes as ::ffff:a.b.c.d; it is given as a.b.c.d.
std::string Unmapped(const std::string& address) {
  unsigned char parsed[4];
  if (address.compare(0, 7, "::ffff:") == 0 && inet_pton(AF_INET, address.c_str() + 7, parsed) == 1)
    return address.substr(7);
  return address;
}

// The host[:port] of an Origin, as a browser's URL gives it (the scheme's own port left out);
// empty when it is none ("null").
std::string OriginHost(const std::string& origin) {
  size_t scheme_end = origin.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return "";
  std::string scheme = Lower(origin.substr(0, scheme_end));
  std::string authority = origin.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  authority = Lower(authority);
  const char* own_port = scheme == "https" || scheme == "wss" ? ":443" : ":80";
  size_t own = authority.size() >= strlen(own_port) ? authority.size() - strlen(own_port) : 0;
  if (authority.size() > strlen(own_port) &&
      authority.compare(own, std::string::npos, own_port) == 0)
    authority.erase(own);
  return authority;
}

std::string PeerAddress(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
              sizeof text);
  }
  return text;
}

// A refusal of a WebSocket handshake, as the page's WebSocket library words it.
std::string HandshakeRefusal(int status, const std::string& message, const char* extra = "") {
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " ";
  answer += StatusText(status);
  answer += "\r\nConnection: close\r\nContent-Type: text/html\r\n";
  answer += extra;
  answer += "Content-Length: " + std::to_string(message.size()) + "\r\n\r\n" + message;
  return answer;
}

// The first subprotocol a client offers, or empty.
std::string FirstProtocol(const HttpRequest& request) {
  const std::string* offered = request.Header("sec-websocket-protocol");
  if (!offered) return "";
  std::string first = Trim(offered->substr(0, offered->find(',')));
  for (char c : first) {
    if (!isalnum(static_cast<unsigned char>(c)) && !strchr("!#$%&'*+-.^_`|~", c)) return "";
  }
  return first;
}

std::string HowEnded(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return "signal " + (name ? "SIG" + std::string(name) : std::to_string(WTERMSIG(status)));
  }
  return "status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 0);
}

}  // namespace

struct WebDoor::Connection {
  uint64_t id = 0;
  UniqueFd fd;
  std::string peer;  // the peer's address as the socket gives it
  enum State { kHttp, kWebSocket, kClosing } state = kHttp;
  std::string in;            // read and not yet parsed
  size_t searched_from = 0;  // of `in`, for the header section's end
  uint64_t body_left = 0;    // bytes of a request's body still to skip
  OutputQueue out;
  bool answered = false;       // a request has been answered: now an idle keep-alive
  bool request_begun = false;  // bytes of the next request have come
  int64_t since_ms = 0;        // accepted, answered, or the next request begun
  int64_t progress_ms = 0;     // output last moved
  bool close_when_sent = false;
  bool doomed = false;
  Watching watching;
  WebSocketReader frames{kMaxKeyFrame};
  uint64_t session = 0;  // 0: none
  bool pong_due = false;
  int64_t next_ping_ms = 0;
  int64_t close_by_ms = 0;  // kClosing: the peer's close frame awaited until
};

struct WebDoor::Session {
  uint64_t id = 0;
  pid_t pid = -1;
  UniqueFd master;
  UniqueFd slave;
  uint64_t connection = 0;  // 0: gone
  std::string remote;       // QEL_REMOTE, and the address counted
  KeyQueue keys;
  bool keys_blocked = false;  // the terminal took no more: wait until it is writable
  bool paused = false;        // output waits for a slow browser
  bool output_ended = false;
  bool exited = false;
  bool hung_up = false;
  int status = 0;
  int64_t kill_at_ms = 0;  // 0: no kill due
  Watching watching;
};

WebDoor::WebDoor(const WebOptions& options, const StaticFiles& files)
    : options_(options),
      files_(files),
      spare_(open("/dev/null", O_RDONLY | O_CLOEXEC)),
      cap_(ConnectionLimit(options.max_sockets, options.max_connections, OpenFileLimit())),
      per_address_(int(options.max_per_address)),
      buffer_(kReadSize) {}

WebDoor::~WebDoor() = default;

void WebDoor::Listen() {
  bool v6 = options_.address.find(':') != std::string::npos;
  listener_.Reset(socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener_) throw std::runtime_error(std::string("socket: ") + strerror(errno));
  int on = 1;
  if (setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    throw std::runtime_error(std::string("setsockopt: ") + strerror(errno));
  sockaddr_storage address = {};
  socklen_t length;
  if (v6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(uint16_t(options_.port));
    inet_pton(AF_INET6, options_.address.c_str(), &in6.sin6_addr);
    length = sizeof in6;
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(address);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(uint16_t(options_.port));
    inet_pton(AF_INET, options_.address.c_str(), &in4.sin_addr);
    length = sizeof in4;
  }
  std::string where = options_.address + ":" + std::to_string(options_.port);
  if (bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0)
    throw std::runtime_error("listen " + where + ": " + strerror(errno));
  if (listen(listener_.Get(), 4096) != 0)
    throw std::runtime_error("listen " + where + ": " + strerror(errno));
  length = sizeof address;
  if (getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error(std::string("getsockname: ") + strerror(errno));
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                   : reinterpret_cast<sockaddr_in&>(address).sin_port);
  hosts_ = AllowedHosts(options_, port_);
  if (!loop_.Watch(listener_.Get(), EPOLLIN, Tag(kListenerTag, 0)) ||
      !loop_.Watch(SignalNotesFd(), EPOLLIN, Tag(kSignalsTag, 0)))
    throw std::runtime_error(std::string("epoll_ctl: ") + strerror(errno));
}

int WebDoor::Run() {
  epoll_event events[256];
  int64_t next_tick = MonotonicMs() + kTickMs;
  for (;;) {
    bool idle = connections_.empty() && sessions_.empty() && !stopping_;
    int64_t wait = std::max<int64_t>(0, next_tick - MonotonicMs());
    int count = loop_.Wait(events, 256, idle ? -1 : int(wait));
    for (int i = 0; i < count; ++i) {
      Dispatch(events[i].data.u64, events[i].events);
      DestroyDoomed();
    }
    if (MonotonicMs() >= next_tick || idle) {
      Tick();
      DestroyDoomed();
      next_tick = MonotonicMs() + kTickMs;
    }
    if (exit_code_ >= 0) return exit_code_;
    if (stopping_ && sessions_.empty()) {
      bool sent = std::all_of(connections_.begin(), connections_.end(),
                              [](const auto& entry) { return entry.second->out.empty(); });
      if (sent || MonotonicMs() - ended_at_ms_ > kFlushAtExitMs) return 0;
    }
  }
}

void WebDoor::Dispatch(uint64_t tag, uint32_t events) {
  uint64_t id = tag & ((uint64_t(1) << kKindShift) - 1);
  switch (Kind(tag >> kKindShift)) {
    case kListenerTag:
      AcceptAll();
      break;
    case kSignalsTag:
      TakeSignals();
      break;
    case kConnectionTag: {
      auto found = connections_.find(id);
      if (found != connections_.end() && !found->second->doomed)
        OnConnection(*found->second, events);
      break;
    }
    case kTerminalTag: {
      auto found = sessions_.find(id);
      if (found != sessions_.end()) OnTerminal(*found->second, events);
      break;
    }
  }
}

void WebDoor::AcceptAll() {
  while (listener_) {
    sockaddr_storage address;
    socklen_t length = sizeof address;
    int fd = accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if ((errno == EMFILE || errno == ENFILE) && spare_) {
        // Out of descriptors: the spare one makes room to take the connection and close it, so
        // that it does not stay pending and wake this loop again and again.
        LogError("accept: %s", strerror(errno));
        spare_.Reset();
        int refused = accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (refused >= 0) close(refused);
        spare_.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
        continue;
      }
      LogError("accept: %s", strerror(errno));
      return;
    }
    uint64_t id = next_id_++;
    ConnectionCap::Admission admission = cap_.Admit(id);
    if (!admission.taken) {
      close(fd);
      continue;
    }
    if (admission.dropped != 0) Destroy(admission.dropped);
    auto connection = std::make_unique<Connection>();
    connection->id = id;
    connection->fd.Reset(fd);
    connection->peer = PeerAddress(address);
    connection->since_ms = connection->progress_ms = MonotonicMs();
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // keys and echoes go at once
    Connection& taken = *connection;
    connections_.emplace(id, std::move(connection));
    UpdateEvents(taken);
  }
}

void WebDoor::TakeSignals() {
  unsigned notes = TakeSignalNotes();
  if (notes & kChildBit) ReapChildren();
  if (notes & kInterruptBit) Stop("SIGINT");
  if (notes & kTerminateBit) Stop("SIGTERM");
}

void WebDoor::Stop(const char* signal_name) {
  if (stopping_) {
    exit_code_ = 1;  // a second signal: at once
    return;
  }
  stopping_ = true;
  Log("%s: hanging up %zu session(s)", signal_name, sessions_.size());
  stop_deadline_ms_ = MonotonicMs() + kShutdownMs;
  ended_at_ms_ = MonotonicMs();
  loop_.Forget(listener_.Get());
  listener_.Reset();
  for (auto& entry : sessions_) HangUp(*entry.second);
}

void WebDoor::Tick() {
  int64_t now = MonotonicMs();
  int64_t header_ms = int64_t(options_.header_seconds) * 1000;
  for (auto& entry : connections_) {
    Connection& connection = *entry.second;
    if (connection.doomed) continue;
    switch (connection.state) {
      case Connection::kHttp:
        // Headers must be complete within the header time and a body within twice that, so
        // that slow, unfinished requests give their descriptors back soon.
        if (!connection.out.empty()) {
          if (now - connection.progress_ms > kStalledAnswerMs) Doom(connection);
        } else if (connection.request_begun || !connection.answered) {
          int64_t limit = connection.body_left > 0 ? 2 * header_ms : header_ms;
          if (now - connection.since_ms > limit) SendAndClose(connection, ClosingAnswer(408));
        } else if (now - connection.since_ms > kKeepAliveMs) {
          Doom(connection);
        }
        break;
      case Connection::kWebSocket:
        // A connection that answers no ping within an interval is taken as lost; so is one held
        // for output flow (its pongs are not read) that takes in nothing for as long.
        if (connection.session != 0 && now >= connection.next_ping_ms) {
          if (connection.pong_due) {
            Doom(connection);
            break;
          }
          connection.pong_due = true;
          connection.next_ping_ms = now + int64_t(options_.ping_seconds) * 1000;
          connection.out.Push(WsFrame(WsOpcode::kPing, ""));
          Flush(connection);
        }
        break;
      case Connection::kClosing:
        if (now > connection.close_by_ms) Doom(connection);
        break;
    }
  }
  for (auto& entry : sessions_) {
    Session& session = *entry.second;
    if (session.kill_at_ms != 0 && !session.exited && now >= session.kill_at_ms) {
      // A runner killed so leaves its session directory for the next start's recovery.
      if (kill(-session.pid, SIGKILL) != 0 && errno != ESRCH)
        LogError("kill of %s: %s", session.remote.c_str(), strerror(errno));
      session.kill_at_ms = 0;
    }
  }
  if (stopping_ && now > stop_deadline_ms_) exit_code_ = 1;
}

// --- Connections -------------------------------------------------------------------------------

void WebDoor::OnConnection(Connection& connection, uint32_t events) {
  if (events & EPOLLERR) {
    Doom(connection);
    return;
  }
  if (events & EPOLLOUT) Flush(connection);
  if (connection.doomed) return;
  if (!(events & EPOLLIN) && (events & EPOLLHUP)) {  // a hang-up while not read: gone
    Doom(connection);
    return;
  }
  if (events & EPOLLIN) {
    if (connection.state == Connection::kHttp) {
      std::string& in = connection.in;
      if (!ReadSome(connection, in)) return;
      if (!connection.request_begun && !in.empty()) {
        connection.request_begun = true;
        connection.since_ms = MonotonicMs();
      }
      ServeRequests(connection);
    } else {
      if (!ReadSome(connection, connection.in)) return;
      ReadFrames(connection);
    }
  }
  if (!connection.doomed) UpdateEvents(connection);
}

// Appends one read's bytes to `into`; false when the connection ended (it is doomed then, or
// closes once its answer is sent).
bool WebDoor::ReadSome(Connection& connection, std::string& into) {
  ssize_t got = read(connection.fd.Get(), buffer_.data(), buffer_.size());
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  if (got <= 0) {
    if (got == 0 && connection.state == Connection::kHttp && !connection.out.empty()) {
      connection.close_when_sent = true;  // the answer still goes out
      UpdateEvents(connection);
    } else {
      Doom(connection);
    }
    return false;
  }
  into.append(buffer_.data(), size_t(got));
  return true;
}

void WebDoor::ServeRequests(Connection& connection) {
  std::string& in = connection.in;
  // Pipelined requests one at a time: the next only once the last answer is sent, so that a
  // client that does not read holds no more than one answer here.
  while (connection.state == Connection::kHttp && !connection.doomed && connection.out.empty() &&
         !connection.close_when_sent) {
    if (connection.body_left > 0) {
      size_t skipped = size_t(std::min<uint64_t>(connection.body_left, in.size()));
      in.erase(0, skipped);
      connection.body_left -= skipped;
      if (connection.body_left > 0) break;
    }
    if (in.empty()) break;
    HttpRequest request;
    size_t consumed = 0;
    HttpParse parsed = ParseHttpRequest(in, connection.searched_from, request, consumed);
    if (parsed == HttpParse::kIncomplete) break;
    if (parsed != HttpParse::kComplete) {
      SendAndClose(connection, ClosingAnswer(parsed == HttpParse::kBad ? 400 : 431));
      return;
    }
    in.erase(0, consumed);
    connection.searched_from = 0;
    cap_.Busy(connection.id);
    if (request.upgrade) {
      Upgrade(connection, request);
      return;
    }
    connection.body_left = request.content_length;
    AnswerPlain(connection, request);
    connection.answered = true;
    connection.request_begun = !in.empty();
    connection.since_ms = MonotonicMs();
    Flush(connection);
  }
  if (in.empty() && in.capacity() > 4096) std::string().swap(in);
}

void WebDoor::AnswerPlain(Connection& connection, const HttpRequest& request) {
  // A chunked body is not read: the connection ends after the answer instead.
  bool keep_alive = request.keep_alive && !request.chunked && !stopping_;
  if (!keep_alive) connection.close_when_sent = true;
  const std::string* host = request.Header("host");
  if (!host || hosts_.count(Lower(*host)) == 0) {
    std::string body = "unknown host\n";
    connection.out.Push(AnswerHead(421, {{"Content-Type", "text/plain"}}, body.size(), keep_alive) +
                        (request.method == "HEAD" ? "" : body));
    return;
  }
  StaticAnswer answer = files_.Answer(request, keep_alive);
  connection.out.Push(std::move(answer.head));
  if (answer.body) connection.out.PushShared(answer.body);
}

void WebDoor::Upgrade(Connection& connection, const HttpRequest& request) {
  const char* bare = "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  std::optional<std::string> path = RequestPath(request.target);
  if (!path) return SendAndClose(connection, std::string("HTTP/1.1 400 Bad Request") + bare);
  if (*path != "/session" && *path != "/lines")
    return SendAndClose(connection, std::string("HTTP/1.1 404 Not Found") + bare);
  if (!FromOurPage(request))
    return SendAndClose(connection, std::string("HTTP/1.1 403 Forbidden") + bare);
  const std::string* upgrade = request.Header("upgrade");
  const std::string* key = request.Header("sec-websocket-key");
  const std::string* version = request.Header("sec-websocket-version");
  if (request.method != "GET")
    return SendAndClose(connection, HandshakeRefusal(405, "Invalid HTTP method"));
  if (!upgrade || Lower(*upgrade) != "websocket")
    return SendAndClose(connection, HandshakeRefusal(400, "Invalid Upgrade header"));
  if (!key || !IsBase64Of(*key, 16))
    return SendAndClose(connection,
                        HandshakeRefusal(400, "Missing or invalid Sec-WebSocket-Key header"));
  if (!version || (*version != "13" && *version != "8")) {
    return SendAndClose(connection,
                        HandshakeRefusal(400, "Missing or invalid Sec-WebSocket-Version header",
                                         "Sec-WebSocket-Version: 13, 8\r\n"));
  }
  Sha1Digest digest = Sha1(*key + kWebSocketGuid);
  std::string accept =
      Base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  std::string answer =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      accept + "\r\n";
  std::string protocol = FirstProtocol(request);
  if (!protocol.empty()) answer += "Sec-WebSocket-Protocol: " + protocol + "\r\n";
  connection.out.Push(answer + "\r\n");
  connection.state = Connection::kWebSocket;
  AcceptSession(connection, request, *path == "/lines");
  Flush(connection);
  if (!connection.doomed) ReadFrames(connection);  // frames sent right behind the request
}

// Whether a request names an allowed host and, when it carries one, an Origin of that host.
bool WebDoor::FromOurPage(const HttpRequest& request) const {
  const std::string* host = request.Header("host");
  if (!host || hosts_.count(Lower(*host)) == 0) return false;
  const std::string* origin = request.Header("origin");
  if (!origin) return true;  // not a browser: no foreign page behind it
  std::string origin_host = OriginHost(*origin);
  return !origin_host.empty() && hosts_.count(origin_host) > 0;
}

// The address the runner is given as QEL_REMOTE, so that it and the door count the same one: the
// peer, or behind a trusted proxy the last address of X-Forwarded-For, which that proxy appended.
std::string WebDoor::VisitorAddress(const Connection& connection,
                                    const HttpRequest& request) const {
  std::string address = connection.peer;
  std::string forwarded;
  bool have_forwarded = false;
  for (const auto& [name, value] : request.headers) {
    if (name != "x-forwarded-for") continue;
    forwarded = have_forwarded ? forwarded + ", " + value : value;
    have_forwarded = true;
  }
  bool trusted = address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1" ||
                 std::find(options_.proxies.begin(), options_.proxies.end(), Unmapped(address)) !=
                     options_.proxies.end();
  if (options_.trust_forwarded && trusted && have_forwarded) {
    size_t comma = forwarded.rfind(',');
    std::string last = Trim(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1));
    if (IsIp(last)) address = last;
  }
  address = Unmapped(address);
  return IsIp(address) ? address : "unknown";
}

void WebDoor::ReadFrames(Connection& connection) {
  size_t taken = 0;
  while (!connection.doomed && !connection.close_when_sent) {
    Session* session = SessionOf(connection);
    if (session && session->keys.full()) break;  // the rest waits until the terminal takes keys
    size_t used = 0;
    WsEvent event = connection.frames.Next(std::string_view(connection.in).substr(taken), used);
    taken += used;
    if (event.kind == WsEvent::kNone) break;
    OnFrame(connection, event);
  }
  connection.in.erase(0, taken);
  if (connection.in.empty() && connection.in.capacity() > 4096) std::string().swap(connection.in);
}

void WebDoor::OnFrame(Connection& connection, WsEvent& event) {
  bool open = connection.state == Connection::kWebSocket;
  Session* session = SessionOf(connection);
  switch (event.kind) {
    case WsEvent::kText:  // keys, as UTF-8
      if (open && session) {
        session->keys.Push(std::move(event.payload));
        PumpKeys(*session);
      }
      break;
    case WsEvent::kPing:
      if (open) {
        connection.out.Push(WsFrame(WsOpcode::kPong, event.payload));
        Flush(connection);
      }
      break;
    case WsEvent::kPong:
      connection.pong_due = false;
      break;
    case WsEvent::kClose:
      // The visitor closes: the close is answered with its code, and the runner hung up, as a
      // modem's carrier loss would; the runner then keeps what was written.
      if (open) {
        connection.out.Push(event.code == kCloseNoStatus ? WsFrame(WsOpcode::kClose, "")
                                                         : WsCloseFrame(event.code, ""));
        if (session) HangUp(*session);
      }
      connection.close_when_sent = true;
      Flush(connection);
      break;
    case WsEvent::kError:
      if (!open) {
        Doom(connection);
        break;
      }
      if (session) HangUp(*session);
      connection.out.Push(WsCloseFrame(event.code, ""));
      connection.close_when_sent = true;
      Flush(connection);
      break;
    default:
      break;  // binary frames from the page carry nothing the door takes
  }
}

void WebDoor::SendAndClose(Connection& connection, std::string answer) {
  connection.out.Push(std::move(answer));
  connection.close_when_sent = true;
  Flush(connection);
}

void WebDoor::BeginClose(Connection& connection, uint16_t code, const char* reason) {
  connection.out.Push(WsCloseFrame(code, reason));
  connection.state = Connection::kClosing;
  connection.close_by_ms = MonotonicMs() + kCloseWaitMs;
}

// One line in the page's terminal, then the connection closes; used when no runner can start.
void WebDoor::Refuse(Connection& connection, const std::string& line) {
  connection.out.Push(WsFrame(WsOpcode::kBinary, "\r\n" + line + "\r\n"));
  BeginClose(connection, kCloseTryLater, "refused");
}

void WebDoor::Flush(Connection& connection) {
  if (connection.doomed) return;
  size_t before = connection.out.size();
  OutputQueue::Flush result = connection.out.WriteTo(connection.fd.Get());
  if (result == OutputQueue::Flush::kFailed) {
    Doom(connection);
    return;
  }
  if (connection.out.size() != before) connection.progress_ms = MonotonicMs();
  if (result == OutputQueue::Flush::kDone) {
    if (connection.close_when_sent) {
      Doom(connection);
      return;
    }
    if (connection.state == Connection::kHttp) cap_.Idle(connection.id);  // droppable again
  }
  Session* session = SessionOf(connection);
  if (session && session->paused && connection.out.size() < kLowWater) {
    session->paused = false;
    UpdateEvents(*session);
  }
  UpdateEvents(connection);
}

void WebDoor::UpdateEvents(Connection& connection) {
  if (connection.doomed) return;
  bool read = !connection.close_when_sent;
  if (connection.state == Connection::kHttp) read = read && connection.out.empty();
  if (connection.state == Connection::kWebSocket) {
    Session* session = SessionOf(connection);
    read = read && !(session && (session->paused || session->keys.full()));
  }
  uint32_t events = (read ? EPOLLIN : 0u) | (connection.out.empty() ? 0u : EPOLLOUT);
  if (!loop_.Update(connection.fd.Get(), events, Tag(kConnectionTag, connection.id),
                    connection.watching)) {
    LogError("epoll_ctl: %s", strerror(errno));
    Doom(connection);
  }
}

void WebDoor::Doom(Connection& connection) {
  if (connection.doomed) return;
  connection.doomed = true;
  doomed_.push_back(connection.id);
}

void WebDoor::Destroy(uint64_t id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = *found->second;
  cap_.Forget(id);
  loop_.Forget(connection.fd.Get());
  if (Session* session = SessionOf(connection)) {
    session->connection = 0;
    HangUp(*session);
    UpdateEvents(*session);
  }
  connections_.erase(found);
}

void WebDoor::DestroyDoomed() {
  for (uint64_t id : doomed_) Destroy(id);
  doomed_.clear();
}

// --- Sessions ----------------------------------------------------------------------------------

void WebDoor::AcceptSession(Connection& connection, const HttpRequest& request, bool lines) {
  if (stopping_) return Refuse(connection, "qel: the web door is closing");
  if (sessions_.size() >= options_.max_connections)
    return Refuse(connection, "qel: the web door is full: please come back later");
  std::string remote = VisitorAddress(connection, request);
  if (!per_address_.Take(remote)) {
    return Refuse(connection, "qel: " + std::to_string(options_.max_per_address) +
                                  " sessions from your address are open already; please close "
                                  "one first.");
  }
  std::vector<std::string> args = {options_.runner, "--door"};
  if (lines) args.push_back("--lines");
  args.push_back("--spool");
  args.push_back(options_.spool);
  args.insert(args.end(), options_.runner_args.begin(), options_.runner_args.end());
  SessionChild child;
  try {
    child = StartOnTerminal(options_.runner, args, SessionEnvironment(remote, lines));
  } catch (const std::exception& error) {
    per_address_.Release(remote);
    LogError("cannot start %s: %s", options_.runner.c_str(), error.what());
    return Refuse(connection,
                  "qel: the door cannot start a session just now: please come back later");
  }
  auto session = std::make_unique<Session>();
  session->id = next_id_++;
  session->pid = child.pid;
  session->master = std::move(child.master);
  session->slave = std::move(child.slave);
  session->connection = connection.id;
  session->remote = remote;
  connection.session = session->id;
  connection.next_ping_ms = MonotonicMs() + int64_t(options_.ping_seconds) * 1000;
  Log("session of %s started (pid %d)", remote.c_str(), int(child.pid));
  session_of_pid_[child.pid] = session->id;
  Session& started = *session;
  sessions_.emplace(session->id, std::move(session));
  UpdateEvents(started);
}

void WebDoor::OnTerminal(Session& session, uint32_t events) {
  if (events & EPOLLOUT) {
    bool was_full = session.keys.full();
    PumpKeys(session);
    Connection* connection = ConnectionOf(session);
    if (was_full && !session.keys.full() && connection) {
      ReadFrames(*connection);  // the frames held back
      UpdateEvents(*connection);
    }
  }
  if (session.master && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) ReadTerminal(session);
}

void WebDoor::ReadTerminal(Session& session) {
  ssize_t got = read(session.master.Get(), buffer_.data(), buffer_.size());
  if (got > 0) {
    session.slave.Reset();  // the runner has its terminal
    session.keys.Open();    // and has it raw: keys may go in
    PumpKeys(session);
    Connection* connection = ConnectionOf(session);
    if (connection && connection->state == Connection::kWebSocket && !session.hung_up) {
      connection->out.Push(
          WsFrame(WsOpcode::kBinary, std::string_view(buffer_.data(), size_t(got))));
      Flush(*connection);
      if (!connection->doomed && !session.paused && connection->out.size() > kHighWater) {
        session.paused = true;
        UpdateEvents(*connection);
        UpdateEvents(session);
      }
    }
    return;
  }
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // EIO (or an end): no process holds the terminal any more; all it wrote has been read.
  session.output_ended = true;
  session.keys.Close();
  loop_.Forget(session.master.Get());
  session.master.Reset();
  EndIfDone(session);
}

void WebDoor::PumpKeys(Session& session) {
  session.keys_blocked = false;
  while (session.master) {
    std::string_view keys = session.keys.Front();
    if (keys.empty()) break;
    ssize_t written = write(session.master.Get(), keys.data(), keys.size());
    if (written > 0) {
      session.keys.Taken(size_t(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      session.keys_blocked = true;  // the terminal is full: on once it takes more
      break;
    } else {
      session.keys.Close();  // EIO: the runner has let go of its terminal
      break;
    }
  }
  UpdateEvents(session);
}

void WebDoor::UpdateEvents(Session& session) {
  if (!session.master) return;
  bool read = !session.paused || session.hung_up || session.connection == 0;
  uint32_t events = (read ? EPOLLIN : 0u) | (session.keys_blocked ? EPOLLOUT : 0u);
  if (!loop_.Update(session.master.Get(), events, Tag(kTerminalTag, session.id), session.watching))
    LogError("epoll_ctl of a terminal: %s", strerror(errno));
}

// Hangs up: SIGHUP to the runner's process group now, SIGKILL if it is still there after the
// grace period. What it still writes is read and dropped, so that it never waits on it.
void WebDoor::HangUp(Session& session) {
  if (session.exited || session.hung_up) return;
  session.hung_up = true;
  session.keys.Close();
  session.keys_blocked = false;
  session.paused = false;
  if (kill(-session.pid, SIGHUP) != 0 && errno != ESRCH)
    LogError("hang-up of %s: %s", session.remote.c_str(), strerror(errno));
  session.kill_at_ms = MonotonicMs() + int64_t(options_.hang_up_grace_seconds) * 1000;
  UpdateEvents(session);
}

void WebDoor::ReapChildren() {
  for (;;) {
    int status;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    auto found = session_of_pid_.find(pid);
    if (found == session_of_pid_.end()) continue;
    auto session = sessions_.find(found->second);
    session_of_pid_.erase(found);
    if (session == sessions_.end()) continue;
    session->second->exited = true;
    session->second->status = status;
    session->second->slave.Reset();  // the terminal's end comes once its other holders are gone
    EndIfDone(*session->second);
  }
}

// Once the runner is gone and its output all read, the visitor's connection closes as ended.
void WebDoor::EndIfDone(Session& session) {
  if (!session.exited || !session.output_ended) return;
  if (Connection* connection = ConnectionOf(session)) {
    connection->session = 0;
    if (connection->state == Connection::kWebSocket && !connection->close_when_sent) {
      BeginClose(*connection, kCloseNormal, "session ended");
      Flush(*connection);
    }
  }
  Log("session of %s ended (%s)", session.remote.c_str(), HowEnded(session.status).c_str());
  per_address_.Release(session.remote);
  sessions_.erase(session.id);
  if (stopping_ && sessions_.empty()) ended_at_ms_ = MonotonicMs();
}

WebDoor::Session* WebDoor::SessionOf(const Connection& connection) {
  if (connection.session == 0) return nullptr;
  auto found = sessions_.find(connection.session);
  return found == sessions_.end() ? nullptr : found->second.get();
}

WebDoor::Connection* WebDoor::ConnectionOf(const Session& session) {
  if (session.connection == 0) return nullptr;
  auto found = connections_.find(session.connection);
  return found == connections_.end() || found->second->doomed ? nullptr : found->second.get();
}
