// Sessions that outlive a dropped link. The page asks for a session with `?resume=new` and gets
// a token (a text frame "resume TOKEN", 128 random bits); from then on it hears a beat (an empty
// binary frame) whenever the session has been quiet for a while, so it notices a dead link
// within seconds. When such a connection is lost without a close from the page, its session is
// not hung up but waits, detached, for the resume time (the runner and qel.exe go on; what they
// write meanwhile is kept, up to a bound, for the link that takes the session up). A
// connection to `?resume=TOKEN` takes the session up again, from any address, as only the page
// that was given the token can: a live link of the same token is closed for it (the old link
// may be dead without the door knowing yet). qel.exe is then told to draw its whole screen
// again (SIGWINCH: its terminal "resized"). Detached sessions are bounded in number: past the
// bound, a lost link hangs its session up as before.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "door_log.h"
#include "posix/monotonic_clock.h"
#include "posix/unique_fd.h"
#include "web_door.h"
#include "web_door_parts.h"

namespace {

constexpr int64_t kBeatMs = 2000;              // a quiet link hears a beat this often
constexpr uint16_t kCloseTakenUp = 4000;       // this link's session went to a newer link
constexpr uint16_t kCloseNotResumable = 4001;  // no session waits for that token

// 32 hexadecimal digits from the system's random source; empty if it cannot be read.
std::string NewToken() {
  unsigned char bytes[16];
  UniqueFd fd(open("/dev/urandom", O_RDONLY | O_CLOEXEC));
  if (!fd || read(fd.Get(), bytes, sizeof bytes) != ssize_t(sizeof bytes)) {
    LogError("cannot read /dev/urandom: %s", strerror(errno));
    return "";
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 15];
  }
  return token;
}

// Compares in time that does not depend on where the texts differ.
bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ |= uint8_t(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace

std::string ResumeAsked(const std::string& target) {
  size_t mark = target.find('?');
  if (mark == std::string::npos) return "";
  std::string query = target.substr(mark + 1, target.find('#', mark) - mark - 1);
  constexpr char kKey[] = "resume=";
  if (query.compare(0, sizeof kKey - 1, kKey) != 0) return "";
  return query.substr(sizeof kKey - 1, query.find('&') - (sizeof kKey - 1));
}

void WebDoor::OfferResume(Connection& connection, Session& session) {
  if (options_.resume_seconds <= 0) return;
  session.token = NewToken();
  if (session.token.empty()) return;
  connection.beats = true;
  connection.out.Push(WsFrame(WsOpcode::kText, "resume " + session.token));
}

void WebDoor::TakeUp(Connection& connection, const std::string& token) {
  Session* found = nullptr;
  for (auto& entry : sessions_) {
    Session& session = *entry.second;
    if (!session.hung_up && !session.exited && SameToken(session.token, token)) found = &session;
  }
  if (!found) {
    BeginClose(connection, kCloseNotResumable, "no such session");
    return;
  }
  Session& session = *found;
  auto old = connections_.find(session.connection);  // doomed or not: it lets go of the session
  if (session.connection != 0 && old != connections_.end()) {
    old->second->session = 0;
    old->second->beats = false;
    if (!old->second->doomed) {
      BeginClose(*old->second, kCloseTakenUp, "taken up by another link");
      Flush(*old->second);
    }
  } else if (session.detached_until_ms != 0) {
    --detached_;
  }
  session.detached_until_ms = 0;
  session.connection = connection.id;
  connection.session = session.id;
  connection.beats = true;
  connection.next_ping_ms = MonotonicMs() + int64_t(options_.ping_seconds) * 1000;
  connection.out.Push(WsFrame(WsOpcode::kText, "resumed"));
  if (!session.held.empty()) connection.out.Push(WsFrame(WsOpcode::kBinary, session.held));
  std::string().swap(session.held);
  session.paused = false;
  Log("session of %s taken up again", session.remote.c_str());
  // The whole screen again, as after a resize of its terminal (a runner still starting draws
  // it whole anyway).
  if (session.pid > 0 && kill(-session.pid, SIGWINCH) != 0 && errno != ESRCH)
    LogError("redraw of %s: %s", session.remote.c_str(), strerror(errno));
  UpdateEvents(session);
}

bool WebDoor::Detach(Session& session) {
  if (session.token.empty() || session.hung_up || session.exited || stopping_ ||
      detached_ >= options_.max_detached)
    return false;
  session.connection = 0;
  session.paused = false;
  session.detached_until_ms = MonotonicMs() + int64_t(options_.resume_seconds) * 1000;
  ++detached_;
  Log("session of %s waits %d s for its link", session.remote.c_str(), options_.resume_seconds);
  UpdateEvents(session);
  return true;
}

// Output while the link is away is kept for it (the text version's lines), up to the bound of a
// slow reader's: past it the terminal is not read, and qel waits in its write.
void WebDoor::HoldOutput(Session& session, std::string_view bytes) {
  session.held.append(bytes);
  if (session.held.size() > kHighWater) {
    session.paused = true;
    UpdateEvents(session);
  }
}

void WebDoor::LookAfterLinks(int64_t now) {
  for (auto& entry : connections_) {
    Connection& connection = *entry.second;
    if (!connection.beats || connection.doomed || connection.state != Connection::kWebSocket ||
        !connection.out.empty() || now - connection.progress_ms < kBeatMs)
      continue;
    connection.out.Push(WsFrame(WsOpcode::kBinary, ""));
    Flush(connection);
    connection.progress_ms = now;
  }
  for (auto& entry : sessions_) {
    Session& session = *entry.second;
    if (session.detached_until_ms == 0 || now < session.detached_until_ms) continue;
    session.detached_until_ms = 0;
    --detached_;
    Log("session of %s: its link did not come back", session.remote.c_str());
    HangUp(session);
  }
}
