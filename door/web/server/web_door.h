// The web door as an object: an HTTP server for the page with its in-browser terminal, and one
// session runner per WebSocket connection to /session (the screen) or /lines (the text version),
// each on a pseudo-terminal of its own whose master the door reads, as a terminal server does.
// One thread, one epoll set; no descriptor is ever waited on alone. The runners are started on a
// thread of their own (session_spawner.h), so that a crowd's starts hold up nobody's output.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "address_counts.h"
#include "connection_cap.h"
#include "event_loop.h"
#include "http_request.h"
#include "posix/unique_fd.h"
#include "session_spawner.h"
#include "static_files.h"
#include "web_options.h"

// The signal bits the door takes from posix/signal_notes.
constexpr unsigned kInterruptBit = 1u << 0;  // SIGINT
constexpr unsigned kTerminateBit = 1u << 1;  // SIGTERM
constexpr unsigned kChildBit = 1u << 2;      // SIGCHLD

// The token of a target's `?resume=` (TOKEN, or "new" for a session that may be resumed), or
// empty.
std::string ResumeAsked(const std::string& target);

class WebDoor {
 public:
  WebDoor(const WebOptions& options, const StaticFiles& files);
  ~WebDoor();

  // Listens on the options' address and port (0: a free one). Throws std::runtime_error.
  void Listen();
  int port() const { return port_; }
  size_t connection_limit() const { return cap_.limit(); }

  // Serves until SIGINT or SIGTERM (noted through posix/signal_notes, SIGCHLD too), which hang
  // up every session; returns 0 once their runners are gone, 1 when they are not within the
  // shutdown time or a second signal came.
  int Run();

 private:
  struct Connection;
  struct Session;

  void Dispatch(uint64_t tag, uint32_t events);
  void AcceptSome(const UniqueFd& listener, bool from_proxy);
  void TakeSignals();
  void Stop(const char* signal_name);
  void Tick();
  void ReserveDescriptors();

  // Connections.
  void OnConnection(Connection& connection, uint32_t events);
  bool ReadSome(Connection& connection, std::string& into);
  void ServeRequests(Connection& connection);
  void AnswerPlain(Connection& connection, const HttpRequest& request);
  void Upgrade(Connection& connection, const HttpRequest& request);
  bool FromOurPage(const HttpRequest& request) const;
  std::string VisitorAddress(const Connection& connection, const HttpRequest& request) const;
  void ReadFrames(Connection& connection);
  void OnFrame(Connection& connection, struct WsEvent& event);
  void SendAndClose(Connection& connection, std::string answer);
  void BeginClose(Connection& connection, uint16_t code, const char* reason);
  void Refuse(Connection& connection, const std::string& line);
  void Flush(Connection& connection);
  void QueueWrite(Connection& connection);
  // Sessions that outlive a dropped link (web_door_resume.cpp).
  void OfferResume(Connection& connection, Session& session);
  void TakeUp(Connection& connection, const std::string& token);
  bool Detach(Session& session);
  void HoldOutput(Session& session, std::string_view bytes);
  void LookAfterLinks(int64_t now);
  void WriteQueued();
  void UpdateEvents(Connection& connection);
  void Doom(Connection& connection);
  void Destroy(uint64_t id);
  void DestroyDoomed();

  // Sessions.
  void AcceptSession(Connection& connection, const HttpRequest& request, bool lines);
  bool EndOneSilentSession();
  void OnTerminal(Session& session, uint32_t events);
  void ReadTerminal(Session& session);
  void PumpKeys(Session& session);
  void UpdateEvents(Session& session);
  void HangUp(Session& session);
  void TakeStarted();
  void SignalHangUp(Session& session);
  void ReapChildren();
  void Reaped(pid_t pid, int status);
  void EndIfDone(Session& session);
  Session* SessionOf(const Connection& connection);
  Connection* ConnectionOf(const Session& session);

  const WebOptions& options_;
  const StaticFiles& files_;
  std::set<std::string> hosts_;  // AllowedHosts, once the port is known
  EventLoop loop_;
  UniqueFd listener_;
  UniqueFd proxy_listener_;  // options_.proxy_socket's, when there is one
  UniqueFd spare_;  // given up for a moment when descriptors run out, to refuse a connection
  int port_ = 0;
  ConnectionCap cap_;
  AddressCounts per_address_;
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
  std::unordered_map<uint64_t, std::unique_ptr<Session>> sessions_;
  std::unordered_map<pid_t, uint64_t> session_of_pid_;
  SessionSpawner spawner_;  // starts the runners off the loop
  size_t starting_ = 0;     // sessions whose runner the spawner has not handed back yet
  // Runners reaped before the spawner handed them back (their session not yet named by pid).
  std::unordered_map<pid_t, int> early_exits_;
  size_t open_sessions_ = 0;      // neither hung up nor exited: what the door's limit counts
  std::vector<uint64_t> doomed_;  // connections to close once the current event is handled
  // HTTP connections with an answer to send, in turn, a few slices per turn of the loop (see
  // web_door_writes.cpp); writing_queued_ while it runs.
  std::deque<uint64_t> write_queue_;
  bool writing_queued_ = false;
  size_t detached_ = 0;  // sessions waiting for their link to come back
  uint64_t next_id_ = 1;
  std::vector<char> buffer_;  // one read's bytes
  bool stopping_ = false;
  int64_t stop_deadline_ms_ = 0;
  int64_t ended_at_ms_ = 0;  // the last session ended during a stop
  int exit_code_ = -1;       // set: Run returns it
};
