#include "web_door.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "base64.h"
#include "door_log.h"
#include "header_text.h"
#include "http_answer.h"
#include "key_queue.h"
#include "output_queue.h"
#include "posix/monotonic_clock.h"
#include "posix/signal_notes.h"
#include "proxy/canonical_address.h"
#include "request_path.h"
#include "session_pty.h"
#include "sha1.h"
#include "web_door_parts.h"
#include "websocket_frames.h"

namespace {

constexpr int64_t kShutdownMs = 30000;     // longest wait for the runners at a stop
constexpr int64_t kCloseWaitMs = 30000;    // a close handshake's answer awaited
constexpr int64_t kRefusalCloseMs = 2000;  // a refused session's close awaited: it holds a place

constexpr int64_t kStalledAnswerMs = 30000;  // an answer nobody reads is given up after this
constexpr int64_t kFlushAtExitMs = 2000;     // last frames' time to leave at a stop
constexpr int64_t kTickMs = 1000;            // timeouts, pings and kills are looked at this often
constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The host[:port] of an Origin, as a browser's URL gives it (the scheme's own port left out);
// empty when it is none ("null") or not as a browser sends one: an Origin is a scheme and an
// authority alone, never with a user ("http://evil@host") or a path.
std::string OriginHost(const std::string& origin) {
  size_t scheme_end = origin.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return "";
  std::string scheme = Lower(origin.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return "";
  std::string authority = origin.substr(scheme_end + 3);
  if (authority.empty() || authority.find_first_of("/?#@\\") != std::string::npos) return "";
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

// "listen EADDRINUSE: address already in use 127.0.0.1:8080", as the node server says it.
std::string ListenError(int error, const std::string& address, int port) {
  const char* name = strerrorname_np(error);
  std::string text = Lower(strerror(error));
  return std::string("listen ") + (name ? name : "error") + ": " + text + " " + address + ":" +
         std::to_string(port);
}

// A listening Unix socket at `path` (a stale one there replaced), its file rw for its owner and
// `group` (empty: our own) alone.
UniqueFd ListenOnUnixSocket(const std::string& path, const std::string& group) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path)
    throw std::runtime_error("the proxy socket's path is too long: " + path);
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) throw std::runtime_error(std::string("socket: ") + strerror(errno));
  struct stat there;
  if (lstat(path.c_str(), &there) == 0) {
    if (!S_ISSOCK(there.st_mode))
      throw std::runtime_error(path + " is there and is not a socket: not replaced");
    if (unlink(path.c_str()) != 0)
      throw std::runtime_error("removing " + path + ": " + strerror(errno));
  }
  mode_t before = umask(0117);  // made rw-rw---- from the start, never wider for a moment
  int bound = bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  int bind_error = errno;
  umask(before);
  if (bound != 0) throw std::runtime_error("bind " + path + ": " + strerror(bind_error));
  if (!group.empty()) {
    struct group* found = getgrnam(group.c_str());
    if (!found) throw std::runtime_error("no group " + group + " for " + path);
    if (chown(path.c_str(), uid_t(-1), found->gr_gid) != 0)
      throw std::runtime_error("chown " + path + ": " + strerror(errno));
  }
  if (listen(fd.Get(), 4096) != 0)
    throw std::runtime_error("listen " + path + ": " + strerror(errno));
  return fd;
}

}  // namespace

WebDoor::WebDoor(const WebOptions& options, const StaticFiles& files)
    : options_(options),
      files_(files),
      spare_(open("/dev/null", O_RDONLY | O_CLOEXEC)),
      cap_(ConnectionLimit(options.max_sockets, options.max_connections, OpenFileLimit())),
      per_address_(int(options.max_per_address), int(options.max_per_network),
                   options.network_bits),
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
  if (bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_.Get(), 4096) != 0)
    throw std::runtime_error(ListenError(errno, options_.address, options_.port));
  length = sizeof address;
  if (getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error(std::string("getsockname: ") + strerror(errno));
  port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                   : reinterpret_cast<sockaddr_in&>(address).sin_port);
  hosts_ = AllowedHosts(options_, port_);
  ReserveDescriptors();
  if (!options_.proxy_socket.empty()) {
    proxy_listener_ = ListenOnUnixSocket(options_.proxy_socket, options_.proxy_socket_group);
    if (!loop_.Watch(proxy_listener_.Get(), EPOLLIN, Tag(kListenerTag, kProxySocketId)))
      throw std::runtime_error(std::string("epoll_ctl: ") + strerror(errno));
  }
  if (!loop_.Watch(listener_.Get(), EPOLLIN, Tag(kListenerTag, 0)) ||
      !loop_.Watch(SignalNotesFd(), EPOLLIN, Tag(kSignalsTag, 0)) ||
      !loop_.Watch(spawner_.Fd(), EPOLLIN, Tag(kSpawnerTag, 0)))
    throw std::runtime_error(std::string("epoll_ctl: ") + strerror(errno));
}

// Grows the process's table of descriptors at start to what the connections and sessions may
// need. The kernel grows it by doubling when a new descriptor does not fit, and each growth waits
// a grace period of tens of milliseconds: met by a crowd, the loop stood still that long at
// 256, 512, 1,024 and 2,048 connections. Opening the highest descriptor once grows it for good.
void WebDoor::ReserveDescriptors() {
  size_t wanted = cap_.limit() + 2 * options_.max_connections + 64;
  int top = int(std::min(wanted, std::min(OpenFileLimit(), size_t(1) << 20))) - 1;
  if (top <= 2 || !spare_) return;
  if (dup2(spare_.Get(), top) < 0) {
    LogError("reserving %d descriptors: %s", top + 1, strerror(errno));
    return;
  }
  close(top);
}

int WebDoor::Run() {
  epoll_event events[256];
  int64_t next_tick = MonotonicMs() + kTickMs;
  for (;;) {
    bool idle = connections_.empty() && sessions_.empty() && !stopping_;
    int64_t wait = std::max<int64_t>(0, next_tick - MonotonicMs());
    if (!write_queue_.empty()) wait = 0;
    int count = loop_.Wait(events, 256, idle ? -1 : int(wait));
    for (int i = 0; i < count; ++i) {
      Dispatch(events[i].data.u64, events[i].events);
      DestroyDoomed();
    }
    WriteQueued();
    DestroyDoomed();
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
      if (id == kProxySocketId) {
        AcceptSome(proxy_listener_, true);
      } else {
        AcceptSome(listener_, false);
      }
      break;
    case kSignalsTag:
      TakeSignals();
      break;
    case kSpawnerTag:
      TakeStarted();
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

// Takes at most kAcceptsPerTurn connections, so that a crowd arriving at once waits its turn
// beside the visitors already in (the listener stays readable: the rest come next turn).
void WebDoor::AcceptSome(const UniqueFd& listener, bool from_proxy) {
  constexpr int kAcceptsPerTurn = 64;
  for (int accepted = 0; listener && accepted < kAcceptsPerTurn; ++accepted) {
    sockaddr_storage address;
    socklen_t length = sizeof address;
    int fd = accept4(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if ((errno == EMFILE || errno == ENFILE) && spare_) {
        // Out of descriptors: the spare one makes room to take the connection and close it, so
        // that it does not stay pending and wake this loop again and again.
        LogError("accept: %s", strerror(errno));
        spare_.Reset();
        int refused = accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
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
    connection->peer = from_proxy ? "" : PeerAddress(address);
    connection->from_proxy = from_proxy;
    connection->since_ms = connection->progress_ms = MonotonicMs();
    int on = 1;
    if (!from_proxy)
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
  if (proxy_listener_) {
    loop_.Forget(proxy_listener_.Get());
    proxy_listener_.Reset();
  }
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
        } else if (now - connection.since_ms > kKeepAliveSeconds * 1000LL) {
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
  LookAfterLinks(now);
  if (stopping_ && now > stop_deadline_ms_) exit_code_ = 1;
}

// --- Connections -------------------------------------------------------------------------------

void WebDoor::OnConnection(Connection& connection, uint32_t events) {
  if (events & EPOLLERR) {
    Doom(connection);
    return;
  }
  if (events & EPOLLOUT) {
    Flush(connection);
    // An answer sent at last: the requests pipelined behind it are taken now.
    if (connection.state == Connection::kHttp && connection.out.empty()) ServeRequests(connection);
  }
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
    HttpParse parsed = ParseHttpRequest(in, connection.scan, request, consumed);
    if (parsed == HttpParse::kIncomplete) break;
    if (parsed != HttpParse::kComplete) {
      int status = parsed == HttpParse::kBad ? 400 : parsed == HttpParse::kTooLarge ? 431 : 501;
      SendAndClose(connection, ClosingAnswer(status));
      return;
    }
    in.erase(0, consumed);
    connection.scan = HttpScan();
    cap_.Busy(connection.id);
    if (request.upgrade) {
      // Whatever follows an upgrade's header section is read as frames: a body there would be
      // read one way by the door and another by a proxy before it.
      if (request.content_length > 0 || request.chunked)
        return SendAndClose(connection, ClosingAnswer(400));
      Upgrade(connection, request);
      return;
    }
    connection.body_left = request.content_length;
    AnswerPlain(connection, request);
    connection.answered = true;
    connection.since_ms = MonotonicMs();
    Flush(connection);
  }
  // Waiting on a request's bytes (the header time runs) only while some have come and are not
  // all taken: a body that came with its headers, skipped above, begins nothing.
  if (connection.state == Connection::kHttp && connection.answered)
    connection.request_begun = !in.empty() || connection.body_left > 0;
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
// A proxy is trusted when it comes through the proxy socket, or with QEL_WEB_FORWARDED from an
// address of QEL_WEB_PROXIES; with none listed, from loopback, where any local process may
// speak for itself as the proxy (docs/web_door_behind_a_proxy.md says how to shut that out).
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
  // Peers of a dual-stack socket come as ::ffff:a.b.c.d: CanonicalAddress gives them as a.b.c.d.
  address = CanonicalAddress(address);
  bool listed = std::find(options_.proxies.begin(), options_.proxies.end(), address) !=
                options_.proxies.end();
  bool loopback = address == "127.0.0.1" || address == "::1";
  bool trusted = connection.from_proxy ||
                 (options_.trust_forwarded && (options_.proxies.empty() ? loopback : listed));
  if (trusted && have_forwarded) {
    size_t comma = forwarded.rfind(',');
    std::string last = CanonicalAddress(
        Trim(comma == std::string::npos ? forwarded : forwarded.substr(comma + 1)));
    if (!last.empty()) address = last;
  }
  return address.empty() ? "unknown" : address;
}

// A connection on its way out is the first dropped for a newcomer at the cap (connection_cap.h).
void WebDoor::SendAndClose(Connection& connection, std::string answer) {
  connection.out.Push(std::move(answer));
  connection.close_when_sent = true;
  cap_.Closing(connection.id);
  Flush(connection);
}

void WebDoor::BeginClose(Connection& connection, uint16_t code, const char* reason) {
  connection.out.Push(WsCloseFrame(code, reason));
  connection.state = Connection::kClosing;
  connection.close_by_ms = MonotonicMs() + kCloseWaitMs;
  cap_.Closing(connection.id);
}

// One line in the page's terminal, then the connection closes; used when no runner can start.
// The peer's close is awaited only briefly: a refused crowd is not to hold the door's places.
void WebDoor::Refuse(Connection& connection, const std::string& line) {
  connection.out.Push(WsFrame(WsOpcode::kBinary, "\r\n" + line + "\r\n"));
  BeginClose(connection, kCloseTryLater, "refused");
  connection.close_by_ms = MonotonicMs() + kRefusalCloseMs;
}

void WebDoor::Flush(Connection& connection) {
  if (connection.doomed) return;
  if (connection.state == Connection::kHttp && !writing_queued_) return QueueWrite(connection);
  size_t before = connection.out.size();
  OutputQueue::Flush result = connection.out.WriteTo(connection.fd.Get());
  if (result == OutputQueue::Flush::kFailed) {
    Doom(connection);
    return;
  }
  if (connection.out.size() != before) connection.progress_ms = MonotonicMs();
  if (result == OutputQueue::Flush::kSliced && writing_queued_) {
    QueueWrite(connection);  // more at the back of the line
    return;
  }
  if (result == OutputQueue::Flush::kDone) {
    if (connection.close_when_sent) {
      Doom(connection);
      return;
    }
    if (connection.state == Connection::kHttp && !connection.close_when_sent)
      cap_.Idle(connection.id);  // droppable again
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
  bool write = !connection.out.empty() && !connection.write_queued;
  uint32_t events = (read ? EPOLLIN : 0u) | (write ? EPOLLOUT : 0u);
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
    if (!Detach(*session)) {
      HangUp(*session);
      UpdateEvents(*session);
    }
  }
  connections_.erase(found);
}

void WebDoor::DestroyDoomed() {
  for (uint64_t id : doomed_) Destroy(id);
  doomed_.clear();
}
