// Raw clients for the attacks on the door's connection handling, written once for the attack
// tests and the attack suite (door/testing/attack): a WebSocket handshake that then reads
// nothing, masked frames written by hand, a stream of empty lines before a request, and an
// answer's whole bytes.
'use strict';

const crypto = require('node:crypto');
const net = require('node:net');

// A masked client frame of OPCODE carrying PAYLOAD (a Buffer or a string).
function clientFrame(opcode, payload = Buffer.alloc(0)) {
  const data = Buffer.from(payload);
  const length = data.length;
  const head = length < 126 ? Buffer.from([0x80 | opcode, 0x80 | length]) :
                              Buffer.from([0x80 | opcode, 0x80 | 126, length >> 8, length & 255]);
  const mask = crypto.randomBytes(4);
  const masked = Buffer.alloc(length);
  for (let i = 0; i < length; ++i) masked[i] = data[i] ^ mask[i % 4];
  return Buffer.concat([head, mask, masked]);
}

// The handshake of a WebSocket to PATH with EXTRA header lines ("Name: value\r\n" each).
function upgradeRequest(port, {path = '/session', extra = ''} = {}) {
  return `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\n` +
      'Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n' +
      `Sec-WebSocket-Version: 13\r\n${extra}\r\n`;
}

// A TCP connection from LOCAL_ADDRESS that writes TEXT and then reads nothing at all (its
// receive window fills, as a client that has stopped reading leaves it). Resolves with the
// socket once connected, or null when the connection failed.
function silentClient(port, text, localAddress = '127.0.0.1') {
  return new Promise((resolve) => {
    const socket = net.connect({port, host: '127.0.0.1', localAddress});
    socket.pause();
    socket.on('connect', () => {
      if (text) socket.write(text, 'latin1');
      resolve(socket);
    });
    socket.on('error', () => resolve(null));
  });
}

// Whether SOCKET is closed by the door within SECONDS (its end read or a reset), true or false.
function closedWithin(socket, seconds) {
  return new Promise((resolve) => {
    if (socket.destroyed) return resolve(true);
    const timer = setTimeout(() => resolve(false), seconds * 1000);
    socket.on('close', () => {
      clearTimeout(timer);
      resolve(true);
    });
    socket.on('error', () => {});
    socket.resume();  // reads (and drops) what the door sent, so that its end is seen
  });
}

// Everything the door sends on a fresh connection after TEXT, until it closes or SECONDS pass.
function wholeAnswer(port, text, seconds, localAddress = '127.0.0.1') {
  return new Promise((resolve) => {
    const socket = net.connect({port, host: '127.0.0.1', localAddress}, () => socket.write(text));
    let answer = '';
    const timer = setTimeout(() => {
      socket.destroy();
      resolve({answer, closed: false});
    }, seconds * 1000);
    socket.on('data', (data) => (answer += data.toString('latin1')));
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      resolve({answer, closed: true});
    });
  });
}

module.exports = {
  clientFrame,
  upgradeRequest,
  silentClient,
  closedWithin,
  wholeAnswer
};
