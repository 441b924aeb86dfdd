// A cap on the door's open TCP connections, fair to visitors who finish their requests: at the cap,
// a new connection does not wait; the oldest one that has no request being answered and no
// session (a request whose headers have not all come, or an idle keep-alive) is dropped for it.
// Thousands of slow, unfinished requests so only ever push each other out, while a page request,
// which sends its headers at once, gets through. Only when every connection is busy is the new
// one refused.
'use strict';

const fs = require('node:fs');

const kSpareDescriptors = 64;  // for the server's own files, the runners' start, the log

// The soft limit of open files of this process, from /proc/self/limits; Infinity if unknown.
function openFileLimit() {
  let text;
  try {
    text = fs.readFileSync('/proc/self/limits', 'utf8');
  } catch {
    return Infinity;  // not Linux: the configured cap stands
  }
  const line = /^Max open files\s+(\S+)/m.exec(text);
  return line && /^[0-9]+$/.test(line[1]) ? Number(line[1]) : Infinity;
}

// The cap to use: WANTED, lowered to what the descriptor limit leaves beside SESSIONS sessions
// (each holds its socket and its terminal), at least 16.
function connectionCap(wanted, sessions, limit = openFileLimit()) {
  return Math.max(16, Math.min(wanted, limit - kSpareDescriptors - sessions));
}

class ConnectionCap {
  constructor(limit) {
    this.limit = limit;
    this.open = new Set();
    this.waiting = new Set();  // droppable, oldest first (a Set keeps insertion order)
    this.dropped = 0;
  }

  // A new connection: taken, with the oldest waiting one dropped if the cap is reached.
  admit(socket) {
    if (this.open.size >= this.limit) {
      const oldest = this.waiting.values().next().value;
      if (oldest === undefined) {
        socket.destroy();
        ++this.dropped;
        return;
      }
      this.forget(oldest);
      oldest.destroy();
      ++this.dropped;
    }
    this.open.add(socket);
    this.waiting.add(socket);
    socket.once('close', () => this.forget(socket));
  }

  // A request is being answered on SOCKET, or it carries a session: not to be dropped.
  busy(socket) { this.waiting.delete(socket); }

  // SOCKET's answer is sent; it waits for a next request, as the newest of the waiting.
  idle(socket) {
    if (!this.open.has(socket)) return;
    this.waiting.delete(socket);
    this.waiting.add(socket);
  }

  forget(socket) {
    this.open.delete(socket);
    this.waiting.delete(socket);
  }
}

module.exports = {
  ConnectionCap,
  connectionCap,
  openFileLimit
};
