// The door as an attacker meets it, without a browser: requests that cannot be parsed, a visitor
// flooding keys, one address opening session after session, thousands of slow unfinished
// requests, and a Ctrl-C or Ctrl-\ as a visitor's very first byte. Each time the door must go on
// serving, with its memory and descriptors bounded.
'use strict';

const assert = require('node:assert/strict');
const net = require('node:net');
const path = require('node:path');
const {test} = require('node:test');
const h = require('../testing/harness');
const {firstLine, visitor, loadPage, oddRequests} = require('../testing/attack_clients');
const {rssKiB, descriptorCount} = require('../testing/process_figures');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function answersOddRequests(t) {
  const door = await h.startDoor();
  t.after(() => door.stop());
  for (const [request, status] of oddRequests(door.port)) {
    const line = await firstLine(door.port, request);
    assert.match(line, new RegExp(`^HTTP/1\\.1 ${status} `), JSON.stringify(request));
    await loadPage(door.port);
  }
  assert.doesNotMatch(door.log(), /TypeError|uncaught/i);
}

// Two visitors each sending 64 KiB key frames as fast as their sockets take them, while the
// door's memory is sampled. What the runner cannot take yet must wait in the network, not in the
// server: its growth stays far below what was sent.
async function keyFlood(t) {
  const door = await h.startDoor();
  t.after(() => door.stop());
  const flooders = [visitor(door.port), visitor(door.port)];
  await Promise.all(flooders.map((f) => f.first));
  const before = rssKiB(door.pid);
  let peak = before;
  const frame = 'x'.repeat(64 * 1024);
  let sent = 0;
  const until = Date.now() + 8000;  // the flood's length, not a bound checked
  while (Date.now() < until) {
    for (const f of flooders) {
      while (f.socket.bufferedAmount < (1 << 20)) {
        f.socket.send(frame);
        sent += frame.length;
      }
    }
    peak = Math.max(peak, rssKiB(door.pid));
    await sleep(20);
  }
  const growthMiB = (peak - before) / 1024;
  assert.ok(sent > 16 * (1 << 20), `only ${sent} bytes of keys went in`);
  assert.ok(
      growthMiB < 64,
      `the door grew by ${growthMiB.toFixed(0)} MiB while ${
          Math.round(sent / (1 << 20))} MiB came`);
  for (const f of flooders) assert.equal(f.closed, false, 'a flooding visitor was dropped');
  for (const f of flooders) f.socket.terminate();
  await loadPage(door.port);
}

// Sessions per address: the door counts the address it gives the runner (the peer, or the proxy's
// X-Forwarded-For entry when it is trusted); the one beyond the limit gets one line, other
// addresses get in, and a place freed is taken again.
async function perAddress(t, env, from) {
  const door = await h.startDoor({env: {QEL_WEB_MAX_PER_ADDRESS: '2', ...env}});
  t.after(() => door.stop());
  const refusal =
      '\r\nqel: 2 sessions from your address are open already; please close one first.\r\n';
  const first = [visitor(door.port, from(0)), visitor(door.port, from(0))];
  for (const v of first) assert.notEqual(await v.first, refusal);
  const third = visitor(door.port, from(0));
  assert.equal(await third.first, refusal);
  assert.ok(await h.waitFor(() => third.closed, 10));
  assert.deepEqual(third.messages, [refusal]);
  const other = visitor(door.port, from(1));
  assert.notEqual(await other.first, refusal, 'another address is refused');

  first[0].socket.close();
  assert.ok(await h.waitFor(() => /ended/.test(door.log()), 20), door.log());
  const again = visitor(door.port, from(0));
  assert.notEqual(await again.first, refusal, 'a place freed is not given again');
  for (const v of [first[1], other, again]) v.socket.terminate();
}

const kPeers = ['127.0.0.1', '127.0.0.2'];
const kForwarded = ['198.51.100.2', '2001:db8::7'];

// Slow, unfinished requests from 127.0.0.2, some with half their headers, some with nothing at
// all, far more than the door's cap. The door keeps its descriptors near the cap, the page loads
// from 127.0.0.1 meanwhile, and every slow request is closed by the door soon after its header
// time has passed.
async function slowRequests(t) {
  const limit = require('../testing/process_figures').openFileLimit();
  const count = Math.min(2000, limit - 300);
  assert.ok(count >= 400, `the open-file limit (${limit}) leaves too few sockets for the test`);
  const cap = Math.floor(count / 4);
  const door =
      await h.startDoor({env: {QEL_WEB_MAX_SOCKETS: String(cap), QEL_WEB_HEADER_SECONDS: '2'}});
  t.after(() => door.stop());
  const slow = [];
  let open = 0;
  for (let i = 0; i < count; ++i) {
    await new Promise((resolve) => {
      const socket = net.connect({port: door.port, host: '127.0.0.1', localAddress: '127.0.0.2'});
      socket.on('connect', () => {
        ++open;
        if (i % 2 === 0) socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${door.port}\r\nX-Slow: `);
        resolve();
      });
      socket.on('error', resolve);
      socket.on('close', () => --open);
      socket.resume();  // reads the door's 408, and so sees its end
      slow.push(socket);
    });
  }
  const descriptors = descriptorCount(door.pid);
  await loadPage(door.port);
  assert.ok(
      descriptors < cap + 64, `the door holds ${descriptors} descriptors with a cap of ${cap}`);
  assert.ok(
      await h.waitFor(() => open === 0, 15),
      `${open} of ${count} slow requests still open after the header time`);
  await loadPage(door.port);
  for (const socket of slow) socket.destroy();
}

// Twenty page scripts asked for at once on one connection by a client that reads nothing for
// longer than the header time, then all: every answer comes, in order, however long the answers
// before it waited for the client.
async function pipelinedLateReader(t) {
  const door = await h.startDoor({env: {QEL_WEB_HEADER_SECONDS: '1'}});
  t.after(() => door.stop());
  const count = 20;
  const host = `Host: 127.0.0.1:${door.port}\r\n`;
  const requests = `GET /xterm.js HTTP/1.1\r\n${host}\r\n`.repeat(count - 1) +
      `GET /page.css HTTP/1.1\r\n${host}Connection: close\r\n\r\n`;
  const socket = net.connect({port: door.port, host: '127.0.0.1'});
  await new Promise((resolve, reject) => {
    socket.on('connect', resolve);
    socket.on('error', reject);
  });
  socket.pause();
  socket.write(requests);
  await sleep(3000);
  let answer = '';
  socket.on('data', (data) => (answer += data.toString('latin1')));
  const ended = new Promise((resolve) => socket.on('close', resolve));
  socket.resume();
  await ended;
  const statuses = answer.match(/HTTP\/1\.1 \d+/g) || [];
  assert.equal(statuses.length, count, `${statuses.length} answers of ${count}`);
  assert.ok(statuses.every((status) => status === 'HTTP/1.1 200'), statuses.join(', '));
}

// Twenty visitors at once, each sending Ctrl-C or Ctrl-\ the moment it is connected: no runner
// may die of it. A key that reaches the terminal while it is still cooked is echoed there
// before it kills the runner, and the door logs that end by signal.
async function firstByteSignals(t) {
  const count = 20;
  const door = await h.startDoor({
    runnerArgs: ['--max-sessions', String(count + 1), '--max-per-address', String(count)],
    env: {QEL_WEB_MAX_PER_ADDRESS: String(count)},
  });
  t.after(() => door.stop());
  const visitors = Array.from({length: count}, () => visitor(door.port));
  await Promise.all(visitors.map(async (v, i) => {
    await v.opened;
    v.socket.send(i % 2 === 0 ? '\x03' : '\x1c');
  }));
  assert.ok(
      await h.waitFor(() => visitors.every((v) => v.bytes > 0 || v.closed), 30),
      'visitors without output');
  await sleep(3000);  // a key held too long would still reach the runner in time to kill it
  const killed = visitors.filter((v) => v.killedByFirstKey()).length;
  assert.equal(killed, 0, `${killed} of ${count} sessions ended by their first key`);
  assert.doesNotMatch(door.log(), /ended \(signal/);
  for (const v of visitors) v.socket.terminate();
  assert.ok(await h.waitFor(() => h.descendants(door.pid).length === 0, 30));
}

// Keys sent at once, past what the door holds for a terminal not open yet: once the runner has
// drawn its first output they all reach it, those held back in the door too, with no more bytes
// from the visitor to wake the door (pings are far off).
async function keysBeforeTheFirstOutput(t) {
  const door = await h.startDoor({
    env: {
      QEL_WEB_RUNNER: path.join(__dirname, 'fixtures', 'late_reader'),
      QEL_WEB_PING_SECONDS: '600'
    }
  });
  t.after(() => door.stop());
  const v = visitor(door.port);
  await v.opened;
  for (let i = 0; i < 4; ++i) v.socket.send('k'.repeat(50000));
  const read = await h.waitFor(() => v.messages.join('').includes('all keys read'), 15);
  assert.ok(read, `the runner got only part of the keys: ${JSON.stringify(v.messages.join(''))}`);
  v.socket.terminate();
}

test(
    'requests that cannot be parsed get 400 and the door goes on', {timeout: 60000},
    answersOddRequests);
test(
    'a key flood is held back by the socket, not in the door\'s memory', {timeout: 60000},
    keyFlood);
test(
    'sessions are limited per peer address', {timeout: 60000},
    (t) => perAddress(t, {}, (i) => ({localAddress: kPeers[i]})));
test(
    'sessions are limited per forwarded address behind a trusted proxy', {timeout: 60000},
    (t) => perAddress(
        t, {QEL_WEB_FORWARDED: '1'},
        (i) => ({headers: {'X-Forwarded-For': `10.0.0.9, ${kForwarded[i]}`}})));
test(
    'sessions are limited per forwarded address behind a proxy of QEL_WEB_PROXIES',
    {timeout: 60000},
    (t) => perAddress(
        t, {QEL_WEB_FORWARDED: '1', QEL_WEB_PROXIES: '127.0.0.3'},
        (i) => ({localAddress: '127.0.0.3', headers: {'X-Forwarded-For': kForwarded[i]}})));
test(
    'a proxy of QEL_WEB_PROXIES is known however its address is written', {timeout: 60000},
    (t) => perAddress(
        t, {QEL_WEB_FORWARDED: '1', QEL_WEB_PROXIES: '::ffff:127.0.0.3'},
        (i) => ({localAddress: '127.0.0.3', headers: {'X-Forwarded-For': kForwarded[i]}})));
test(
    'thousands of slow requests neither exhaust the door nor keep the page out', {timeout: 120000},
    slowRequests);
test(
    'pipelined requests are all answered to a client that reads late', {timeout: 60000},
    pipelinedLateReader);
test(
    'keys sent before the runner\'s first output all reach it, past the door\'s bound',
    {timeout: 60000}, keysBeforeTheFirstOutput);
test(
    'a Ctrl-C or Ctrl-\\ as the very first byte kills no runner', {timeout: 90000},
    firstByteSignals);
