// The PROXY receiver's work: one thread, one epoll set. Each connection from a listed balancer
// first gives its PROXY header (within the header time, at most kMaxProxyHeader bytes); then a
// connection to the door's sshd on loopback is opened, the visitor's address recorded for its
// local port, and bytes are relayed both ways through two bounded buffers, a side not read while
// the buffer it fills is full. A connection from any other address is closed at once.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "posix/unique_fd.h"
#include "proxy/proxy_options.h"
#include "proxy/proxy_records.h"

class ProxyRelay {
 public:
  // Opens the listening socket; throws with the reason when it cannot.
  ProxyRelay(const ProxyOptions& options, ProxyRecords& records);
  ~ProxyRelay();

  // Serves until `stop_fd` (a signalfd, an eventfd) becomes readable; then every connection is
  // closed and its record removed.
  void Run(int stop_fd);

  // The port it listens on (the one asked for, or the one picked for port 0).
  int port() const { return port_; }

 private:
  struct Link;
  void Accept();
  void Serve(uint64_t key, uint32_t events);
  bool ReadHeader(Link& link);
  bool ConnectDoor(Link& link);
  bool Pump(Link& link);
  void Watch(Link& link);
  bool Watched(Link& link);
  void Close(uint64_t id);
  void ExpireHeaders();
  void NoteRefusal(const std::string& line);
  int NextTimeout() const;

  const ProxyOptions& options_;
  ProxyRecords& records_;
  UniqueFd listener_, epoll_;
  int port_ = 0;
  bool accepting_ = true;
  long long refusal_noted_ms_ = -1000000;  // when a refusal was last written to the log
  int refusals_unsaid_ = 0;                // refused since then without a line
  uint64_t next_id_ = 1;
  std::unordered_map<uint64_t, std::unique_ptr<Link>> links_;
  std::deque<std::pair<long long, uint64_t>> header_deadlines_;  // ms, in order of acceptance
};
