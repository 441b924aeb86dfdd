// The record of whom a proxied connection is for. The PROXY receiver relays each visitor's
// connection to the door's sshd on loopback; sshd then sees the receiver's local port as the
// client port of SSH_CONNECTION. For as long as the connection lasts, the receiver keeps the
// file DIR/PORT holding the visitor's address, and the runner of that session reads it.
//
// The directory is the receiver's alone: a real directory owned by root or by the reader's own
// user, writable by its owner only; a record is a regular file of the same owner, writable by it
// only, holding one address. Anything else names nobody, so another account on the host cannot
// give a session an address.
//
// Records are tied to the receiver's run: it holds DIR/run locked while it lives, and a reader
// believes a record only while that lock is held. A receiver killed leaves its records behind
// until the next one clears them, but none of them names anybody meanwhile: a later connection
// from the same loopback port (a local ssh, say) is never taken for a visitor.
#pragma once

#include <optional>
#include <string>

class ProxyRecords {
 public:
  // Makes DIR (mode 0755) if it is missing, checks it as the reader will, takes DIR/run (throws
  // when another receiver holds it) and removes the records a receiver killed earlier left
  // behind (their connections are gone with it).
  explicit ProxyRecords(std::string dir);
  ~ProxyRecords();
  ProxyRecords(const ProxyRecords&) = delete;
  ProxyRecords& operator=(const ProxyRecords&) = delete;

  // Records ADDRESS for the connection from loopback port PORT, whole or not at all.
  void Write(int port, const std::string& address);

  // Removes the record of PORT; one already gone is no error.
  void Remove(int port);

 private:
  std::string dir_;
  int run_fd_ = -1;  // DIR/run, locked for as long as this receiver runs
};

// The address recorded in DIR for loopback port PORT, or none: no record, or a directory or file
// that does not pass the checks above (`problem` then says what, for the log).
std::optional<std::string> ReadProxyRecord(const std::string& dir, int port, std::string& problem);
