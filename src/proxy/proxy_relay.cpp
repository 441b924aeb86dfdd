/*
 * Relays connections in one event loop over nonblocking sockets. Run waits on the epoll set and
 * passes listener events to Accept and connection events to Serve, which takes a Link from reading
 * its header through connecting to the door to relaying. The step methods return false when the
 * link must end, and Serve then calls Close, which alone removes records and erases links. After a
 * step that succeeds, Watch fits the epoll interest to the phase and the buffers; without it a
 * link would stall or wake the loop for nothing.
 */
#include "proxy/proxy_relay.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "proxy/canonical_address.h"
#include "proxy/proxy_header.h"

namespace {

constexpr size_t kBufferSize = 16 * 1024;  // per direction and connection
// These cannot meet a link's keys, which are its id doubled, plus one for the door's side, with
// ids counted up from 1.
constexpr uint64_t kListenerKey = UINT64_MAX, kStopKey = UINT64_MAX - 1;
constexpr long long kAcceptPauseMs = 100;   // out of descriptors: how long accepting rests
constexpr long long kRefusalNoteMs = 1000;  // the least time between two refusals' log lines

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The monotonic clock does not jump when the wall clock is set, so deadlines neither fire early
// nor stretch.
long long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void Note(const std::string& line) {
  std::fprintf(stderr, "qel-proxy-receiver: %s\n", line.c_str());
}

// Keys are a few bytes each and wait for their echo: each write goes out at once (as sshd's own
// sockets do), not held back for a fuller packet.
void SendAtOnce(int fd) {
  int on = 1;
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
    Note(std::string("setting TCP_NODELAY: ") + std::strerror(errno));
}

// The text is canonical so that Accept can compare it as a plain string with the listed proxies,
// which are stored in the same form.
std::string PeerText(const struct sockaddr_storage& peer) {
  char text[INET6_ADDRSTRLEN] = "";
  if (peer.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(peer).sin_addr, text, sizeof text);
  else if (peer.ss_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text, sizeof text);
  return CanonicalAddress(text);
}

// Bytes on their way in one direction: taken in at the end, given out from the front.
struct Buffer {
  std::unique_ptr<char[]> bytes{new char[kBufferSize]};
  // The waiting bytes are those from `begin` up to `end`, with begin <= end <= kBufferSize.
  size_t begin = 0, end = 0;
  size_t Size() const { return end - begin; }
  // Counts the room freed at the front too. With begin 4096 and end 16384 it gives 4096, though
  // nothing is free behind `end` until Compact has run.
  size_t Space() const { return kBufferSize - Size(); }
  std::string_view View() const { return std::string_view(bytes.get() + begin, Size()); }
  void Compact() {
    if (begin == 0) return;
    std::memmove(bytes.get(), bytes.get() + begin, Size());
    end -= begin;
    begin = 0;
  }
};

// kMoved means the call succeeded, kWait that it should be tried again at a later event, and
// kError that the connection is lost.
enum class Io { kMoved, kWait, kEnd, kError };

// One read into `buffer`: kEnd at the peer's end of stream.
Io ReadInto(int fd, Buffer& buffer) {
  // Without this a buffer with room only at its front would ask recv for 0 bytes, and the 0 it
  // returns would pass for the end of the stream. For the same reason a caller should not come
  // here with a full buffer.
  buffer.Compact();
  ssize_t n = recv(fd, buffer.bytes.get() + buffer.end, kBufferSize - buffer.end, 0);
  if (n > 0) {
    buffer.end += static_cast<size_t>(n);
    return Io::kMoved;
  }
  if (n == 0) return Io::kEnd;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Io::kWait : Io::kError;
}

Io WriteFrom(int fd, Buffer& buffer) {
  // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE could
  // end the whole process and every connection with it.
  ssize_t n = send(fd, buffer.bytes.get() + buffer.begin, buffer.Size(), MSG_NOSIGNAL);
  if (n >= 0) {
    buffer.begin += static_cast<size_t>(n);
    // Starting again at 0 once all is sent spares the next Compact its memmove.
    if (buffer.begin == buffer.end) buffer.begin = buffer.end = 0;
    return Io::kMoved;
  }
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Io::kWait : Io::kError;
}

}  // namespace

// The state of one connection, held by links_ through a unique_ptr so that its address stays the
// same while the map grows. The phase only moves forward, and `door` is empty until the header has
// been read.
struct ProxyRelay::Link {
  enum class Phase { kHeader, kConnecting, kRelaying };
  uint64_t id = 0;
  UniqueFd visitor, door;  // the balancer's connection, and the one to the door's sshd
  Phase phase = Phase::kHeader;
  Buffer up, down;                                 // visitor -> door, door -> visitor
  bool visitor_ended = false, door_ended = false;  // their end of stream read
  bool door_shut = false, visitor_shut = false;    // our end of stream sent to them
  std::string balancer, address;  // the balancer's address; the visitor's ("" for LOCAL)
  // Stays -1 while there is no record, which tells Close that there is nothing to remove.
  int record_port = -1;           // the record kept for this link
  uint32_t visitor_events = 0, door_events = 0;  // as registered
  bool visitor_registered = false, door_registered = false;
};

ProxyRelay::ProxyRelay(const ProxyOptions& options, ProxyRecords& records)
    : options_(options), records_(records) {
  // Only an IPv6 address has a colon in it, and ParseListen has already taken off its brackets and
  // split off the port.
  bool six = options.listen_address.find(':') != std::string::npos;
  listener_.Reset(socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener_) Fail("making the listening socket");
  int on = 1;
  // Lets a restarted receiver bind its port while connections of the last run still linger in
  // TIME_WAIT.
  if (setsockopt(listener_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    Fail("setting SO_REUSEADDR");
  struct sockaddr_storage address {};
  socklen_t length;
  if (six) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<uint16_t>(options.listen_port));
    inet_pton(AF_INET6, options.listen_address.c_str(), &in6.sin6_addr);
    length = sizeof in6;
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(address);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(static_cast<uint16_t>(options.listen_port));
    inet_pton(AF_INET, options.listen_address.c_str(), &in4.sin_addr);
    length = sizeof in4;
  }
  std::string where = options.listen_address + " port " + std::to_string(options.listen_port);
  if (bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0)
    Fail("listening on " + where);
  if (listen(listener_.Get(), 1024) != 0) Fail("listening on " + where);
  // Asked back from the kernel, because with port 0 it picks the port during bind.
  length = sizeof address;
  if (getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    Fail("reading the listening address");
  port_ = ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);  // same place in both
  epoll_.Reset(epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_) Fail("making the epoll set");
  struct epoll_event event {};
  event.events = EPOLLIN;
  event.data.u64 = kListenerKey;
  if (epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, listener_.Get(), &event) != 0)
    Fail("watching the listening socket");
}

ProxyRelay::~ProxyRelay() {
  while (!links_.empty()) Close(links_.begin()->first);
}

// Each round waits, serves the ready keys, drops late headers and then, if accepting was paused,
// takes it up again when the rest is over.
void ProxyRelay::Run(int stop_fd) {
  struct epoll_event event {};
  event.events = EPOLLIN;
  event.data.u64 = kStopKey;
  if (epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, stop_fd, &event) != 0) Fail("watching for a stop");
  long long resume_at = 0;
  for (;;) {
    int timeout = NextTimeout();
    if (!accepting_) {
      int rest = static_cast<int>(std::max(0LL, resume_at - NowMs()));
      // A negative timeout means waiting without limit, so it must not go into min. With a header
      // deadline 3000 ms away and 100 ms of rest left, the wait is 100 ms.
      timeout = timeout < 0 ? rest : std::min(timeout, rest);
    }
    struct epoll_event events[256];
    int n = epoll_wait(epoll_.Get(), events, 256, timeout);
    // An interrupted wait gives n = -1, which skips the event loop below and still lets the
    // deadlines be checked.
    if (n < 0 && errno != EINTR) Fail("waiting for connections");
    for (int i = 0; i < n; ++i) {
      uint64_t key = events[i].data.u64;
      if (key == kStopKey) {
        while (!links_.empty()) Close(links_.begin()->first);
        return;
      }
      if (key == kListenerKey) {
        Accept();
        if (!accepting_) resume_at = NowMs() + kAcceptPauseMs;
      } else {
        Serve(key, events[i].events);
      }
    }
    // Comes after the events, so that a header which arrived in this round is read before its
    // deadline is applied.
    ExpireHeaders();
    if (!accepting_ && NowMs() >= resume_at) {
      // The epoll set is level-triggered, so connections that queued up during the rest are
      // reported at the next wait.
      struct epoll_event listen_event {};
      listen_event.events = EPOLLIN;
      listen_event.data.u64 = kListenerKey;
      if (epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, listener_.Get(), &listen_event) != 0)
        Fail("watching the listening socket");
      accepting_ = true;
    }
  }
}

void ProxyRelay::Accept() {
  // Takes connections until the queue is empty, which accept4 reports as EAGAIN.
  for (;;) {
    struct sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    int fd = accept4(listener_.Get(), reinterpret_cast<sockaddr*>(&peer), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // These concern a single attempt or connection that failed in the queue; the next may be
      // good.
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        Note(std::string("pausing accepting: ") + std::strerror(errno));
        // With no descriptor to spare the connection stays queued, and a level-triggered listener
        // would wake the loop again and again. An empty event mask silences it until Run restores
        // EPOLLIN.
        struct epoll_event none {};
        none.data.u64 = kListenerKey;
        if (epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, listener_.Get(), &none) != 0)
          Fail("pausing the listening socket");
        accepting_ = false;
        return;
      }
      Fail("accepting a connection");
    }
    // Owns the descriptor from here on, so each `continue` below closes the refused connection.
    UniqueFd connection(fd);
    std::string from = PeerText(peer);
    if (std::find(options_.proxies.begin(), options_.proxies.end(), from) ==
        options_.proxies.end()) {
      NoteRefusal("refused a connection from " + from + ": not a listed balancer");
      continue;
    }
    // links_ holds connections in all phases, so those still waiting for their header count
    // towards the limit as well.
    if (links_.size() >= static_cast<size_t>(options_.max_connections)) {
      NoteRefusal("refused a connection from " + from + ": " +
                  std::to_string(options_.max_connections) + " connections are open");
      continue;
    }
    SendAtOnce(connection.Get());
    auto link = std::make_unique<Link>();
    link->id = next_id_++;
    link->visitor = std::move(connection);
    link->balancer = from;
    // The reference stays good after the move into the map, as only the pointer moves and not the
    // Link.
    Link& added = *link;
    links_.emplace(added.id, std::move(link));
    // The allowance is the same for all links and the clock does not go back, so appending keeps
    // the deque sorted by deadline.
    header_deadlines_.emplace_back(NowMs() + options_.header_seconds * 1000LL, added.id);
    if (!Watched(added)) Close(added.id);
  }
}

void ProxyRelay::Serve(uint64_t key, uint32_t events) {
  // The lowest bit of the key tells the side and the rest is the id: link 5 has key 10 for its
  // visitor and 11 for its door. Ids are not used twice, so a late event cannot reach a newer
  // link.
  auto found = links_.find(key >> 1);
  if (found == links_.end()) return;  // closed by an earlier event of this round
  Link& link = *found->second;
  bool door_side = (key & 1) != 0;
  bool alive = true;
  if (events & EPOLLERR) {
    alive = false;
  } else if (link.phase == Link::Phase::kHeader) {
    alive = ReadHeader(link);
  } else if (link.phase == Link::Phase::kConnecting) {
    // Hang-ups are reported even for an empty event mask, so the visitor's side can turn up here;
    // only the door's events say anything about the connect.
    alive = !door_side || ConnectDoor(link);
  } else {
    // A hang-up on a side already read to its end can bring nothing more.
    bool ended = door_side ? link.door_ended : link.visitor_ended;
    alive = !((events & EPOLLHUP) && ended) && Pump(link);
  }
  if (alive) alive = Watched(link);
  // Close destroys the Link, so `link` must not be touched after this.
  if (!alive) Close(link.id);
}

// May run several times for one link: the bytes gather in `up` and the parser sees all of them
// again until it finds a whole header or an invalid one.
bool ProxyRelay::ReadHeader(Link& link) {
  Io io = ReadInto(link.visitor.Get(), link.up);
  if (io == Io::kWait) return true;
  if (io != Io::kMoved) return false;  // gone before its header
  ProxyHeader header = ParseProxyHeader(link.up.View());
  if (header.state == HeaderState::kIncomplete) return true;
  if (header.state == HeaderState::kInvalid) {
    NoteRefusal("refused a connection from " + link.balancer + ": no valid PROXY header");
    return false;
  }
  // If 70 bytes were read and the header took 50, the other 20 stay in `up` and are the first that
  // Pump sends to the door.
  link.up.begin += header.length;  // what follows is the visitor's own
  link.address = header.source.value_or("");
  link.door.Reset(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!link.door) {
    Note(std::string("no socket for the door: ") + std::strerror(errno));
    return false;
  }
  SendAtOnce(link.door.Get());
  struct sockaddr_in door {};
  door.sin_family = AF_INET;
  door.sin_port = htons(static_cast<uint16_t>(options_.door_port));
  door.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Set before connect, as Watch chooses the events by phase and a pending connect is awaited
  // through EPOLLOUT. A connect that succeeds at once goes straight on to ConnectDoor.
  link.phase = Link::Phase::kConnecting;
  if (connect(link.door.Get(), reinterpret_cast<sockaddr*>(&door), sizeof door) == 0)
    return ConnectDoor(link);
  if (errno == EINPROGRESS) return true;  // Watch waits for it to be writable
  Note(std::string("cannot reach the door: ") + std::strerror(errno));
  return false;
}

// The connection to the door is made (or failed): the record, then the relay.
bool ProxyRelay::ConnectDoor(Link& link) {
  int error = 0;
  socklen_t size = sizeof error;
  // A nonblocking connect leaves its result in SO_ERROR; becoming writable alone does not mean
  // that it succeeded.
  if (getsockopt(link.door.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error == EINPROGRESS) return true;
  if (error != 0) {
    Note(std::string("cannot reach the door: ") + std::strerror(error));
    return false;
  }
  // The port the kernel chose for our end is the client port that sshd sees, and so the name of
  // the record.
  struct sockaddr_in local {};
  socklen_t length = sizeof local;
  if (getsockname(link.door.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    Note(std::string("reading the door connection's port: ") + std::strerror(errno));
    return false;
  }
  if (!link.address.empty()) {
    try {
      // The record is in place before Pump passes the visitor's first byte to sshd, so a session
      // finds it when it looks.
      records_.Write(ntohs(local.sin_port), link.address);
    } catch (const std::exception& e) {
      Note(e.what());  // no record, no connection: it would come from loopback
      return false;
    }
    // Set only after Write has succeeded, so that Close removes a record that this link really
    // placed.
    link.record_port = ntohs(local.sin_port);
  }
  link.phase = Link::Phase::kRelaying;
  return Pump(link);
}

// Moves what each side has ready; false once both directions have ended or one failed.
bool ProxyRelay::Pump(Link& link) {
  // The references lead into the Link, so one loop body can serve both directions and still update
  // the link's own flags.
  struct Direction {
    int from, to;
    Buffer& buffer;
    bool& ended;
    bool& shut;
  };
  Direction directions[2] = {
      {link.visitor.Get(), link.door.Get(), link.up, link.visitor_ended, link.door_shut},
      {link.door.Get(), link.visitor.Get(), link.down, link.door_ended, link.visitor_shut}};
  for (Direction& d : directions) {
    // One read per direction and call keeps a busy connection from holding up the others; epoll
    // reports again whatever is left.
    if (!d.ended && d.buffer.Space() > 0) {
      Io io = ReadInto(d.from, d.buffer);
      if (io == Io::kError) return false;
      if (io == Io::kEnd) d.ended = true;
    }
    if (d.buffer.Size() > 0 && WriteFrom(d.to, d.buffer) == Io::kError) return false;
    // The end of the stream is passed on only when the buffer is empty, or its last bytes would be
    // cut off. Only this direction is shut, so a visitor that has finished sending still gets the
    // rest of the door's output.
    if (d.ended && d.buffer.Size() == 0 && !d.shut) {
      if (shutdown(d.to, SHUT_WR) != 0 && errno != ENOTCONN) return false;
      d.shut = true;
    }
  }
  return !(link.door_shut && link.visitor_shut);
}

void ProxyRelay::Watch(Link& link) {
  // A side left at 0 is not read, so while the door is being connected the visitor's bytes wait in
  // the kernel.
  uint32_t visitor = 0, door = 0;
  switch (link.phase) {
    case Link::Phase::kHeader:
      visitor = EPOLLIN;
      break;
    case Link::Phase::kConnecting:
      door = EPOLLOUT;
      break;
    case Link::Phase::kRelaying:
      // Reading stops while the buffer is full, so a slow receiver holds back the sender through
      // TCP instead of using up memory here. EPOLLOUT is asked for only with bytes waiting, as an
      // idle socket is nearly always writable and would keep the loop spinning.
      if (!link.visitor_ended && link.up.Space() > 0) visitor |= EPOLLIN;
      if (link.down.Size() > 0) visitor |= EPOLLOUT;
      if (!link.door_ended && link.down.Space() > 0) door |= EPOLLIN;
      if (link.up.Size() > 0) door |= EPOLLOUT;
      break;
  }
  auto set = [&](int fd, uint32_t wanted, uint32_t& registered, bool& present, uint64_t key) {
    // Skips the system call when nothing changed, which is the usual case for a link that keeps
    // up.
    if (present && wanted == registered) return;
    struct epoll_event event {};
    event.events = wanted;
    event.data.u64 = key;
    if (epoll_ctl(epoll_.Get(), present ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0)
      Fail("watching a connection");
    registered = wanted;
    present = true;
  };
  set(link.visitor.Get(), visitor, link.visitor_events, link.visitor_registered, link.id << 1);
  if (link.door)
    set(link.door.Get(), door, link.door_events, link.door_registered, (link.id << 1) | 1);
}

// Watch, with a failure (the kernel out of memory for the epoll set) ending that connection
// alone.
bool ProxyRelay::Watched(Link& link) {
  try {
    Watch(link);
    return true;
  } catch (const std::exception& e) {
    Note(e.what());
    return false;
  }
}

void ProxyRelay::Close(uint64_t id) {
  auto found = links_.find(id);
  if (found == links_.end()) return;
  // The record goes before the socket is closed: afterwards the port may pass to another local
  // connection, which would then be taken for this visitor.
  if (found->second->record_port >= 0) {
    try {
      records_.Remove(found->second->record_port);
    } catch (const std::exception& e) {
      Note(e.what());
    }
  }
  links_.erase(found);  // closing the descriptors takes them out of the epoll set
}

void ProxyRelay::ExpireHeaders() {
  long long now = NowMs();
  // The front is the earliest deadline, so the loop can stop at the first one still to come.
  while (!header_deadlines_.empty() && header_deadlines_.front().first <= now) {
    uint64_t id = header_deadlines_.front().second;
    header_deadlines_.pop_front();
    auto found = links_.find(id);
    // Entries are not taken out when a link closes or starts relaying; they are passed over here
    // when their time comes.
    if (found == links_.end() || found->second->phase == Link::Phase::kRelaying) continue;
    NoteRefusal("dropped a connection from " + found->second->balancer +
                ": no PROXY header in time");
    Close(id);
  }
}

// At most one line a second for refusals, which an outsider can cause at will; the others are
// counted in the next one.
void ProxyRelay::NoteRefusal(const std::string& line) {
  long long now = NowMs();
  // With refusals at 0, 300, 600 and 1200 ms, the first is written, the next two are counted, and
  // the last is written with "(and 2 more refused)".
  if (now - refusal_noted_ms_ < kRefusalNoteMs) {
    ++refusals_unsaid_;
    return;
  }
  std::string more;
  if (refusals_unsaid_ > 0) more = " (and " + std::to_string(refusals_unsaid_) + " more refused)";
  Note(line + more);
  refusal_noted_ms_ = now;
  refusals_unsaid_ = 0;
}

int ProxyRelay::NextTimeout() const {
  if (header_deadlines_.empty()) return -1;
  // A deadline already past gives 0 and not a negative number, which epoll_wait would take as
  // waiting without limit.
  return static_cast<int>(std::max(0LL, header_deadlines_.front().first - NowMs()));
}
