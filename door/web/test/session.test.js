// The session's own decisions, without a browser: the visitor's address given to the runner, and
// the output flow control that keeps a slow browser from piling up output in the server.
'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const {relayOutput, visitorAddress, kHighWater, kLowWater} = require('../lib/session');

test(
    'the visitor address comes from the peer, or from a proxy on this machine when trusted', () => {
      const cases = [
        // peer, X-Forwarded-For, trusted, address
        ['203.0.113.7', undefined, false, '203.0.113.7'],
        ['::ffff:203.0.113.7', undefined, false, '203.0.113.7'],
        ['2001:db8::1', undefined, false, '2001:db8::1'],
        ['127.0.0.1', '198.51.100.2', false, '127.0.0.1'],              // not trusted: the peer
        ['127.0.0.1', '10.0.0.1, 198.51.100.2', true, '198.51.100.2'],  // the proxy's own entry
        ['::ffff:127.0.0.1', '198.51.100.2', true, '198.51.100.2'],
        ['203.0.113.7', '198.51.100.2', true, '203.0.113.7'],        // not from the proxy
        ['127.0.0.1', '198.51.100.2; rm -rf /', true, '127.0.0.1'],  // not an address
        ['127.0.0.1', '"$(id)"', true, '127.0.0.1'],
        [undefined, undefined, false, 'unknown'],  // socket already gone
        // A balancer on another host, listed in QEL_WEB_PROXIES (10.0.0.5 and 2001:db8::5).
        ['10.0.0.5', '198.51.100.2', true, '198.51.100.2'],
        ['::ffff:10.0.0.5', '::ffff:198.51.100.3', true, '198.51.100.3'],
        ['2001:db8::5', '198.51.100.2', true, '198.51.100.2'],
        ['10.0.0.5', '198.51.100.2', false, '10.0.0.5'],  // listed, but forwarding is off
        ['10.0.0.6', '198.51.100.2', true, '10.0.0.6'],   // a host not listed
        ['10.0.0.5', 'unknown', true, '10.0.0.5'],
      ];
      const proxies = new Set(['10.0.0.5', '2001:db8::5']);
      for (const [peer, forwarded, trustForwarded, expected] of cases) {
        const request = {
          socket: {remoteAddress: peer},
          headers: forwarded ? {'x-forwarded-for': forwarded} : {}
        };
        assert.equal(
            visitorAddress(request, {trustForwarded, proxies}), expected,
            JSON.stringify([peer, forwarded, trustForwarded]));
      }
    });

// A socket whose queue the test sets, and a terminal that records pause and resume.
function fakeSession() {
  const events = [];
  const socket = {
    OPEN: 1,
    readyState: 1,
    bufferedAmount: 0,
    sent: [],  // the send callbacks, called by the test as the "browser" drains the queue
    send(chunk, options, done) {
      assert.equal(options.binary, true);
      this.bufferedAmount += chunk.length;
      this.sent.push(done);
    },
  };
  socket.pause = () => events.push('keys held');
  socket.resume = () => events.push('keys read');
  const terminal = {pause: () => events.push('pause'), resume: () => events.push('resume')};
  return {session: {socket, terminal, paused: false, exited: false}, socket, events};
}

test('output pauses the terminal past the high mark and resumes it under the low mark', () => {
  const {session, socket, events} = fakeSession();
  const chunk = Buffer.alloc(32 * 1024);
  while (socket.bufferedAmount <= kHighWater) relayOutput(session, chunk);
  const paused = ['keys held', 'pause'];
  assert.deepEqual(events, paused);
  relayOutput(session, chunk);  // what a paused terminal still had in hand is sent, once
  assert.deepEqual(events, paused);

  socket.bufferedAmount = kLowWater + 1;  // drained a little: still paused
  socket.sent.shift()();
  assert.deepEqual(events, paused);
  socket.bufferedAmount = kLowWater - 1;
  socket.sent.shift()();
  socket.sent.shift()();
  assert.deepEqual(events, [...paused, 'keys read', 'resume']);
  assert.equal(session.paused, false);
});

// The runner is gone: its terminal stays paused, the socket's keys are read (and dropped).
function endedWhilePaused() {
  const {session, socket, events} = fakeSession();
  relayOutput(session, Buffer.alloc(kHighWater + 1));
  session.exited = true;
  socket.bufferedAmount = 0;
  socket.sent.shift()();
  assert.deepEqual(events, ['keys held', 'pause', 'keys read']);

  socket.readyState = 3;  // closed: output after a hang-up is dropped
  relayOutput(session, Buffer.alloc(10));
  assert.equal(socket.sent.length, 0);
}

test(
    'a terminal that ended while paused is not resumed; output after a hang-up is dropped',
    endedWhilePaused);
