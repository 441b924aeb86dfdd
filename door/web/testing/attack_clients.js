// Clients as an attacker writes them, without a browser: a raw TCP request that reads the first
// line of the answer, a WebSocket visitor that keeps what it is sent, and a check that the page
// still loads. Shared by the attack tests and the attack suite (door/testing/attack).
'use strict';

const net = require('node:net');
const WebSocket = require('ws');

// The first line the door answers TEXT with on a fresh connection from LOCAL_ADDRESS, or 'closed'
// if it closes without a word.
function firstLine(port, text, localAddress = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    const socket = net.connect({port, host: '127.0.0.1', localAddress}, () => {
      socket.write(text, 'latin1');
    });
    let answer = '';
    socket.on('data', (data) => {
      answer += data.toString('latin1');
      if (answer.includes('\r\n')) {
        resolve(answer.split('\r\n')[0]);
        socket.destroy();
      }
    });
    socket.on('error', reject);
    socket.on('close', () => resolve('closed'));
  });
}

// The refusal lines the door and the runner send instead of a session all start so.
const kRefusal = /^(\r\n)?qel: /;

// A visitor's WebSocket that keeps what it was sent: `opened` resolves once it is connected,
// `first` with the first message, `ended` once the connection is closed.
function visitor(port, options = {}) {
  const socket = new WebSocket(`ws://127.0.0.1:${port}/session`, options);
  const v = {socket, bytes: 0, messages: [], closed: false};
  v.opened = new Promise((resolve, reject) => {
    socket.on('open', resolve);
    socket.on('error', reject);
  });
  v.opened.catch(() => {});  // a failure is seen by whoever awaits it, and is no crash otherwise
  v.first = new Promise((resolve) => {
    socket.on('message', (data) => {
      v.bytes += data.length;
      v.messages.push(data.toString('latin1'));
      resolve(data.toString('latin1'));
    });
  });
  v.ended = new Promise((resolve) => socket.on('close', resolve));
  v.refused = () => v.messages.length > 0 && kRefusal.test(v.messages[0]);
  // Whether a Ctrl-C or Ctrl-\ sent first met a terminal still in cooked mode: it was echoed
  // there ("^C", "^\") and, being a signal, ended the session; or the session ended silently.
  v.killedByFirstKey = () =>
      v.closed && !v.refused() && (v.bytes === 0 || /^\^[C\\]/.test(v.messages.join('')));
  socket.on('close', (code) => {
    v.closed = true;
    v.code = code;
  });
  return v;
}

// Requests a door must answer with the status beside each, and go on: URLs that cannot be
// parsed, on a plain request and on an upgrade, an unknown method on `*`, a broken Host, bytes
// that are no request. The 101 is a session, closed at once by the client.
function oddRequests(port) {
  const host = `Host: 127.0.0.1:${port}\r\n`;
  const upgrade = `${host}Upgrade: websocket\r\nConnection: Upgrade\r\n` +
      'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n';
  return [
    [`GET //[ HTTP/1.1\r\n${host}\r\n`, 400],
    [`GET //[/session HTTP/1.1\r\n${host}\r\n`, 400],
    [`GET http://[ HTTP/1.1\r\n${host}\r\n`, 400],
    [`GET * HTTP/1.1\r\n${host}\r\n`, 400],
    [`GET /%zz%00 HTTP/1.1\r\n${host}\r\n`, 404],
    [`OPTIONS * HTTP/1.1\r\n${host}\r\n`, 405],
    [`GET //[ HTTP/1.1\r\n${upgrade}`, 400],
    [`GET http://[/session HTTP/1.1\r\n${upgrade}`, 400],
    [`GET /session?%zz HTTP/1.1\r\n${upgrade}`, 101],
    [`GET / HTTP/1.1\r\nHost: \u00ff\u0000\r\n\r\n`, 400],
    [`\u0000\u00ff\r\n\r\n`, 400],
    // Empty lines count against the header bytes: past 16 KiB of them, no request will come.
    ['\r\n'.repeat(8200), 431],
    // A look-alike of chunked is no coding the door reads; a proxy may not read it either.
    [`POST / HTTP/1.1\r\n${host}Transfer-Encoding: xchunked\r\n\r\n`, 501],
    // An Origin never carries a user: this one is a page of evil, not of the door.
    [`GET /session HTTP/1.1\r\nOrigin: http://evil@127.0.0.1:${port}\r\n${upgrade}`, 403],
    // What follows an upgrade is frames: a body there is refused, not read as keys.
    [`GET /session HTTP/1.1\r\nContent-Length: 6\r\n${upgrade}\x81\x80abcd`, 400],
  ];
}

// Loads the page and its script; throws unless both come with status 200 within SECONDS.
async function loadPage(port, seconds = 10) {
  for (const file of ['/', '/xterm.js']) {
    const response = await fetch(`http://127.0.0.1:${port}${file}`, {
      signal: AbortSignal.timeout(seconds * 1000),
    });
    if (response.status !== 200) throw new Error(`${file}: status ${response.status}`);
    await response.arrayBuffer();
  }
}

module.exports = {
  firstLine,
  visitor,
  loadPage,
  oddRequests
};
