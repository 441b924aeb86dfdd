// The keys of one visitor on their way to the session's terminal. They are written to the
// terminal's descriptor here, one write at a time, so that the server never holds more than a
// little of them: past kHeldHigh bytes not yet taken by the terminal, the visitor's socket is no
// longer read (the keys wait in the network, at the visitor's cost) until they are under kHeldLow.
// A full terminal (EAGAIN) is tried again after kRetryMs, with no loop spinning meanwhile.
//
// Nothing is written before open(): until the runner's first output it may still be starting,
// with its terminal in cooked mode, where a Ctrl-C or Ctrl-\ typed first would be a signal that
// kills it before it has set its handlers. Its first output comes once it has the terminal raw.
'use strict';

const fs = require('node:fs');

const kHeldHigh = 64 * 1024;  // bytes: one full key frame
const kHeldLow = 16 * 1024;   // bytes
const kRetryMs = 20;          // a full terminal is tried again this much later

class KeyInput {
  // TO: the terminal's descriptor (non-blocking), or a writable stream (the runner's standard
  // input, a pipe). onHold(full): the socket is to be held (true) or read again (false).
  constructor(to, onHold) {
    this.fd = typeof to === 'number' ? to : null;
    this.stream = typeof to === 'number' ? null : to;
    this.onHold = onHold;
    this.queue = [];  // buffers not yet written, oldest first
    this.held = 0;    // bytes in the queue
    this.full = false;
    this.opened = false;
    this.closed = false;
    this.writing = false;
    this.retry = null;
  }

  // Takes a key frame (a Buffer). Keys after close() are dropped.
  push(data) {
    if (this.closed || data.length === 0) return;
    this.queue.push(data);
    this.held += data.length;
    if (!this.full && this.held > kHeldHigh) {
      this.full = true;
      this.onHold(true);
    }
    this.pump();
  }

  // The terminal may take keys from now on.
  open() {
    this.opened = true;
    this.pump();
  }

  // The terminal is going: no write is started any more (its descriptor may be reused), and what
  // is held is dropped.
  close() {
    this.closed = true;
    this.queue = [];
    this.held = 0;
    clearTimeout(this.retry);
    this.retry = null;
    if (this.stream) this.stream.destroy();  // the runner reads the end of its input
    if (this.full) {
      this.full = false;
      this.onHold(false);
    }
  }

  pump() {
    if (!this.opened || this.closed || this.writing || this.retry || this.queue.length === 0)
      return;
    if (this.stream) {
      this.pumpStream();
      return;
    }
    const chunk = this.queue[0];
    this.writing = true;
    fs.write(this.fd, chunk, 0, chunk.length, null, (error, written) => {
      this.writing = false;
      if (this.closed) return;
      if (error) {
        if (error.code === 'EAGAIN') {
          this.retry = setTimeout(() => {
            this.retry = null;
            this.pump();
          }, kRetryMs);
        } else {
          this.close();  // EIO: the runner has let go of its terminal
        }
        return;
      }
      this.taken(chunk, written);
      this.pump();
    });
  }

  // A stream holds what it has not written yet itself: the keys go to it as they come, and while
  // it holds more than it should, the next wait for its drain.
  pumpStream() {
    while (this.queue.length > 0 && !this.writing) {
      const chunk = this.queue.shift();
      if (!this.stream.write(chunk)) {
        this.writing = true;
        this.stream.once('drain', () => {
          this.writing = false;
          if (!this.closed) this.pumpStream();
        });
      }
    }
    this.held = this.stream.writableLength + this.queue.reduce((n, chunk) => n + chunk.length, 0);
    if (this.full && this.held < kHeldLow) {
      this.full = false;
      this.onHold(false);
    }
  }

  taken(chunk, written) {
    this.held -= written;
    if (written === chunk.length)
      this.queue.shift();
    else
      this.queue[0] = chunk.subarray(written);
    if (this.full && this.held < kHeldLow) {
      this.full = false;
      this.onHold(false);
    }
  }
}

module.exports = {
  KeyInput,
  kHeldHigh,
  kHeldLow
};
