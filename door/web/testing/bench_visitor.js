// One benchmark visitor of a web terminal server: connects, answers each device-attributes
// request as xterm does, passes the title, reaches the menu, and presses Down and Up when told,
// keeping the key-to-echo times and how long it ever waited. Shared by bench_versus_ttyd.js and
// its crowd processes (bench_crowd.js).
'use strict';

const WebSocket = require('ws');

const kFrozenMs = 10000;    // longer than the program's wait for a lost answer
const kKeyGapMs = 100;      // 10 keys a second
const kTitleQuietMs = 200;  // the title is taken as drawn after this long without output
const kMenuQuietMs = 1000;  // the menu's fade-in ends with steps too small to see
const kRequest = Buffer.from('\x1b[c');  // primary device attributes, as the program asks
const kAnswer = '\x1b[?62;22c';          // what xterm answers

function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

// The P-th percentile of VALUES by nearest rank (NaN for none); VALUES need not be sorted.
function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const index = Math.ceil((sorted.length * p) / 100);
  return sorted[Math.min(Math.max(index, 1), sorted.length) - 1];
}

// How a visitor talks to each server, by name. Ours: /session, keys as text frames, output as
// binary frames. ttyd's: /ws with the subprotocol "tty", a first message with the window size,
// then every message in either direction led by a command byte ("0": input or output).
const kProtocols = {
  ours: {
    url: (port) => `ws://127.0.0.1:${port}/session`,
    protocols: [],
    opened: () => {},
    sendKeys: (socket, keys) => socket.send(keys),
    output: (data, isBinary) => (isBinary ? data : null),
  },
  ttyd: {
    url: (port) => `ws://127.0.0.1:${port}/ws`,
    protocols: ['tty'],
    opened: (socket) => socket.send(JSON.stringify({AuthToken: '', columns: 80, rows: 25})),
    sendKeys: (socket, keys) => socket.send(Buffer.from(`0${keys}`)),
    output: (data) => (data.length > 0 && data[0] === 0x30 ? data.subarray(1) : null),
  },
};

// One visitor: connects, answers each request, and keeps what the figures need. Its phase goes
// title -> to-menu (Enter sent) -> menu (waits for the others) -> typing -> done.
// PORT: the server's on 127.0.0.1; PROTOCOL: one of kProtocols; OPTIONS: more of the WebSocket's
// (a localAddress).
class Visitor {
  constructor(port, protocol, deflate, options = {}) {
    this.protocol = protocol;
    this.phase = 'title';
    this.tail = Buffer.alloc(0);  // the last bytes, for texts and requests cut across messages
    this.seen = '';               // the text looked for in this phase, once it came
    this.unechoed = [];           // send times of keys with no output since
    this.echoes = [];
    this.longestWaitMs = 0;
    this.requests = 0;
    this.connecting = performance.now();
    this.lastOutput = this.connecting;
    this.socket = new WebSocket(
        this.protocol.url(port), this.protocol.protocols, {...options, perMessageDeflate: deflate});
    this.closed = new Promise((resolve) => this.socket.on('close', resolve));
    this.socket.on('error', (error) => (this.error = error.message));
    this.socket.on('open', () => this.protocol.opened(this.socket));
    this.socket.on('message', (data, isBinary) => {
      const bytes = this.protocol.output(data, isBinary);
      if (bytes && bytes.length > 0) this.take(bytes, performance.now());
    });
  }

  take(bytes, now) {
    this.firstOutput ??= now;
    this.lastOutput = now;
    for (const sent of this.unechoed) {
      this.echoes.push(now - sent);
      this.longestWaitMs = Math.max(this.longestWaitMs, now - sent);
    }
    this.unechoed = [];
    const text = Buffer.concat([this.tail, bytes]);
    // Requests are counted in the new bytes and the two before them (one cut across messages).
    for (let at = text.indexOf(kRequest, Math.max(0, this.tail.length - 2)); at >= 0;
         at = text.indexOf(kRequest, at + 1)) {
      ++this.requests;
      this.protocol.sendKeys(this.socket, kAnswer);
    }
    const wanted = {title: 'press any key', toMenu: 'main menu'}[this.phase];
    if (wanted && text.includes(wanted)) this.seen = this.phase;
    this.tail = text.subarray(Math.max(0, text.length - 32));
  }

  // Moves the visitor on through the title and the menu; called every few milliseconds.
  step(now) {
    const quietMs = now - this.lastOutput;
    if (this.phase === 'title' && this.seen === 'title' && quietMs > kTitleQuietMs) {
      this.protocol.sendKeys(this.socket, '\r');
      this.phase = 'toMenu';
    } else if (this.phase === 'toMenu' && this.seen === 'toMenu' && quietMs > kMenuQuietMs) {
      this.phase = 'menu';
    }
    if (this.unechoed.length > 0)
      this.longestWaitMs = Math.max(this.longestWaitMs, now - this.unechoed[0]);
  }

  // Down and Up in turn from START, every kKeyGapMs, until END.
  async type(start, end) {
    for (let key = 0, at = start; at < end; ++key, at += kKeyGapMs) {
      await sleep(at - performance.now());
      if (this.socket.readyState !== WebSocket.OPEN) break;
      this.unechoed.push(performance.now());
      this.protocol.sendKeys(this.socket, key % 2 === 0 ? '\x1b[B' : '\x1b[A');
    }
  }

  frozen() { return this.phase !== 'done' || this.longestWaitMs > kFrozenMs; }

  // What a frozen visitor waited for and the last bytes it received, control bytes in hex.
  describe() {
    const waited =
        this.phase === 'done' ? 'an echo' : `the ${this.phase === 'title' ? 'title' : 'menu'}`;
    const tail = [...this.tail].map(
        (c) =>
            (c < 0x20 || c >= 0x7f ? ` ${c.toString(16).padStart(2, '0')}` :
                                     ` ${String.fromCharCode(c)}`));
    return `waiting for ${waited}, ${this.requests} requests answered, last bytes:${tail.join('')}`;
  }
}

module.exports = {
  Visitor,
  kProtocols,
  sleep,
  percentile
};
