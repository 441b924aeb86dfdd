// The web door's sessions: a WebSocket's text frames in as keys, the session's terminal out as
// binary frames, the hang-up and the end.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "door_log.h"
#include "posix/monotonic_clock.h"
#include "session_pty.h"
#include "web_door.h"
#include "web_door_parts.h"

namespace {

std::string HowEnded(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return "signal " + (name ? "SIG" + std::string(name) : std::to_string(WTERMSIG(status)));
  }
  return "status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 0);
}

}  // namespace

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
  if (session) session->heard = true;
  switch (event.kind) {
    case WsEvent::kText:  // keys, as UTF-8
      if (open && session) {
        session->keys.Push(std::move(event.payload));
        PumpKeys(*session);
      }
      break;
    case WsEvent::kPing:
      if (!open) break;
      // Each ping is owed a pong, but not past the connection's bound: one that sends pings and
      // reads nothing is closed instead of being queued for without end.
      if (connection.out.size() > kMostQueued) {
        if (session) HangUp(*session);
        Doom(connection);
        break;
      }
      connection.out.Push(WsFrame(WsOpcode::kPong, event.payload));
      Flush(connection);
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

// --- Sessions ----------------------------------------------------------------------------------

void WebDoor::AcceptSession(Connection& connection, const HttpRequest& request, bool lines) {
  if (stopping_) return Refuse(connection, "qel: the web door is closing");
  std::string resume = ResumeAsked(request.target);
  if (!resume.empty() && resume != "new") return TakeUp(connection, resume);
  std::string remote = VisitorAddress(connection, request);
  AddressCounts::Take share = per_address_.TakeOne(remote);
  if (share == AddressCounts::Take::kAddressFull) {
    return Refuse(connection, "qel: " + std::to_string(options_.max_per_address) +
                                  " sessions from your address are open already; please close "
                                  "one first.");
  }
  if (share == AddressCounts::Take::kNetworkFull) {
    return Refuse(connection, "qel: " + std::to_string(per_address_.per_network()) +
                                  " sessions from your network are open already; please come "
                                  "back later.");
  }
  if (open_sessions_ >= options_.max_connections && !EndOneSilentSession()) {
    per_address_.Release(remote);
    return Refuse(connection, "qel: the web door is full: please come back later");
  }
  // The page keeps the session's last screen after the end: no wait for a last key.
  std::vector<std::string> args = {options_.runner, "--door", "--end-wait", "0"};
  if (lines) args.push_back("--lines");
  args.push_back("--spool");
  args.push_back(options_.spool);
  args.insert(args.end(), options_.runner_args.begin(), options_.runner_args.end());
  // The session counts from now on; its runner is started off the loop (TakeStarted), and keys
  // that come meanwhile wait in its queue as they would for the runner's first output.
  auto session = std::make_unique<Session>();
  session->id = next_id_++;
  session->connection = connection.id;
  session->remote = remote;
  session->started_ms = MonotonicMs();
  ++open_sessions_;
  ++starting_;
  connection.session = session->id;
  connection.next_ping_ms = MonotonicMs() + int64_t(options_.ping_seconds) * 1000;
  spawner_.Request(
      {session->id, options_.runner, std::move(args), SessionEnvironment(remote, lines)});
  Session& started = *session;
  sessions_.emplace(session->id, std::move(session));
  if (resume == "new") OfferResume(connection, started);
}

// The runners the spawner started: each joins its session, or, where it could not be started,
// the visitor is told and the session goes. A session hung up meanwhile hangs up its runner now.
void WebDoor::TakeStarted() {
  for (SessionSpawner::Started& started : spawner_.Take()) {
    --starting_;
    auto found = sessions_.find(started.session);
    if (found == sessions_.end()) continue;  // cannot be: a starting session does not end
    Session& session = *found->second;
    if (started.child.pid < 0) {
      LogError("cannot start %s: %s", options_.runner.c_str(), started.error.c_str());
      if (!session.hung_up) --open_sessions_;
      if (Connection* connection = ConnectionOf(session)) {
        connection->session = 0;
        Refuse(*connection,
               "qel: the door cannot start a session just now: please come back later");
      }
      per_address_.Release(session.remote);
      sessions_.erase(found);
      if (stopping_ && sessions_.empty()) ended_at_ms_ = MonotonicMs();
      continue;
    }
    session.pid = started.child.pid;
    session.master = std::move(started.child.master);
    session.slave = std::move(started.child.slave);
    session_of_pid_[session.pid] = session.id;
    Log("session of %s started (pid %d)", session.remote.c_str(), int(session.pid));
    if (session.hung_up) SignalHangUp(session);
    UpdateEvents(session);
    auto early = early_exits_.find(session.pid);
    if (early != early_exits_.end()) {
      int status = early->second;
      early_exits_.erase(early);
      Reaped(session.pid, status);
    }
  }
  if (starting_ == 0) early_exits_.clear();
}

// At a full door, the session that has waited longest without a word from its visitor (no key,
// no answer to a ping: a connection that never reads looks so) is hung up for a newcomer. A
// session younger than kSilentGraceMs is left its chance to speak. False when none may go.
bool WebDoor::EndOneSilentSession() {
  constexpr int64_t kSilentGraceMs = 2000;
  int64_t now = MonotonicMs();
  Session* oldest = nullptr;
  for (auto& entry : sessions_) {
    Session& session = *entry.second;
    if (session.heard || session.hung_up || session.exited || session.connection == 0) continue;
    if (now - session.started_ms < kSilentGraceMs) continue;
    if (!oldest || session.started_ms < oldest->started_ms) oldest = &session;
  }
  if (!oldest) return false;
  Log("session of %s ended for a newcomer: the door is full and it has said nothing",
      oldest->remote.c_str());
  if (Connection* connection = ConnectionOf(*oldest)) Doom(*connection);
  HangUp(*oldest);
  return true;
}

void WebDoor::OnTerminal(Session& session, uint32_t events) {
  uint64_t id = session.id;
  bool was_full = session.keys.full();
  if (events & EPOLLOUT) PumpKeys(session);
  if (session.master && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) ReadTerminal(session);
  // Keys taken either way (the terminal writable again, or opened by the runner's first output)
  // make room for the frames held back while the queue was full; the session may have ended.
  auto still = sessions_.find(id);
  if (!was_full || still == sessions_.end() || still->second->keys.full()) return;
  if (Connection* connection = ConnectionOf(*still->second)) {
    ReadFrames(*connection);
    UpdateEvents(*connection);
  }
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
    } else if (session.detached_until_ms != 0) {
      HoldOutput(session, std::string_view(buffer_.data(), size_t(got)));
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
  bool waiting = session.detached_until_ms != 0;  // for its link: output held, up to a bound
  bool read = !session.paused || session.hung_up || (session.connection == 0 && !waiting);
  uint32_t events = (read ? EPOLLIN : 0u) | (session.keys_blocked ? EPOLLOUT : 0u);
  if (!loop_.Update(session.master.Get(), events, Tag(kTerminalTag, session.id), session.watching))
    LogError("epoll_ctl of a terminal: %s", strerror(errno));
}

// Hangs up: SIGHUP to the runner's process group now, SIGKILL if it is still there after the
// grace period. What it still writes is read and dropped, so that it never waits on it.
void WebDoor::HangUp(Session& session) {
  if (session.exited || session.hung_up) return;
  session.hung_up = true;
  --open_sessions_;
  session.keys.Close();
  session.keys_blocked = false;
  session.paused = false;
  if (session.pid > 0) SignalHangUp(session);  // else once the spawner hands its runner back
  UpdateEvents(session);
}

void WebDoor::SignalHangUp(Session& session) {
  if (kill(-session.pid, SIGHUP) != 0 && errno != ESRCH)
    LogError("hang-up of %s: %s", session.remote.c_str(), strerror(errno));
  session.kill_at_ms = MonotonicMs() + int64_t(options_.hang_up_grace_seconds) * 1000;
}

void WebDoor::ReapChildren() {
  for (;;) {
    int status;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    if (session_of_pid_.count(pid) == 0 && starting_ > 0) {
      early_exits_[pid] = status;  // a runner that ended before the spawner handed it back
      continue;
    }
    Reaped(pid, status);
  }
}

void WebDoor::Reaped(pid_t pid, int status) {
  auto found = session_of_pid_.find(pid);
  if (found == session_of_pid_.end()) return;
  auto session = sessions_.find(found->second);
  session_of_pid_.erase(found);
  if (session == sessions_.end()) return;
  if (!session->second->hung_up) --open_sessions_;
  session->second->exited = true;
  session->second->status = status;
  session->second->slave.Reset();  // the terminal's end comes once its other holders are gone
  EndIfDone(*session->second);
}

// Once the runner is gone and its output all read, the visitor's connection closes as ended.
void WebDoor::EndIfDone(Session& session) {
  if (!session.exited || !session.output_ended) return;
  if (session.detached_until_ms != 0) --detached_;
  if (Connection* connection = ConnectionOf(session)) {
    connection->session = 0;
    if (connection->state == Connection::kWebSocket && !connection->close_when_sent) {
      // The page tells a visitor whose session was cut short (the door stopped, the runner
      // killed) from one who ended it: what the runner had not written is lost.
      if (stopping_) {
        BeginClose(*connection, kCloseGoingAway, "the door stopped");
      } else if (WIFSIGNALED(session.status)) {
        BeginClose(*connection, kCloseBrokenOff, "the session broke off");
      } else {
        BeginClose(*connection, kCloseNormal, "session ended");
      }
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
