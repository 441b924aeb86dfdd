// The door's connections abused as an outsider would: pings from a visitor that reads nothing,
// refused upgrades by the hundred, crowds from one network and sessions that never read, forged
// X-Forwarded-For, a body that came with its headers. Each time the connection or the crowd is
// bounded, and a newcomer still gets in.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const {test} = require('node:test');
const h = require('../testing/harness');
const {visitor, loadPage} = require('../testing/attack_clients');
const {clientFrame, upgradeRequest, silentClient, closedWithin, wholeAnswer} =
    require('../testing/hostile_clients');
const {rssKiB} = require('../testing/process_figures');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const kRefusedForNetwork = /sessions from your network are open already/;
const kFull = /the web door is full/;

// A visitor that stops reading and sends 125-byte pings: the pongs it is owed stop at the
// connection's bound, where the door closes it, and the door's memory stays near its start.
async function pingsUnread(t) {
  const door = await h.startDoor();
  t.after(() => door.stop());
  const before = rssKiB(door.pid);
  const socket = await silentClient(door.port, upgradeRequest(door.port));
  const closed = closedWithin(socket, 60);
  socket.pause();  // closedWithin reads; this visitor must not
  const pings = Buffer.concat(Array.from({length: 512}, () => clientFrame(9, 'p'.repeat(125))));
  let sent = 0;
  let peak = before;
  const until = Date.now() + 20000;
  while (!socket.destroyed && Date.now() < until && sent < (256 << 20)) {
    if (socket.writableLength < (4 << 20)) {
      socket.write(pings);
      sent += pings.length;
    }
    peak = Math.max(peak, rssKiB(door.pid));
    await sleep(5);
  }
  socket.resume();
  assert.equal(await closed, true, `the door kept a non-reading visitor after ${sent} bytes of pings`);
  assert.ok((peak - before) / 1024 < 64, `the door grew by ${(peak - before) / 1024} MiB`);
  await loadPage(door.port);
}

// Hundreds of upgrades from one address past its share, none reading its refusal, at a door of
// few sockets: the refused ones are dropped for each newcomer, whose page loads every time.
async function refusedUpgradesCrowd(t) {
  const door = await h.startDoor({
    env: {QEL_WEB_MAX_SOCKETS: '32', QEL_WEB_MAX_PER_ADDRESS: '1'},
  });
  t.after(() => door.stop());
  const inside = visitor(door.port, {localAddress: '127.0.0.9'});
  await inside.first;
  const crowd = [];
  let loads = 0;
  for (let round = 0; round < 10; ++round) {
    for (let i = 0; i < 30; ++i)
      crowd.push(await silentClient(door.port, upgradeRequest(door.port), '127.0.0.9'));
    try {
      await loadPage(door.port, 5);
      ++loads;
    } catch {
      // counted as not loaded
    }
  }
  assert.equal(loads, 10, `the page loaded ${loads} times of 10 beside 300 refused upgrades`);
  for (const socket of crowd) socket && socket.destroy();
  inside.socket.terminate();
}

// Sessions counted per network as well as per address, and a full door that ends a session
// which never said a word for a newcomer, but no session that has.
async function networkShareAndFullDoor(t) {
  const door = await h.startDoor({
    runnerArgs: ['--max-sessions', '16', '--max-per-address', '4'],
    env: {QEL_WEB_MAX_PER_ADDRESS: '2', QEL_WEB_MAX_PER_NETWORK: '3', QEL_WEB_MAX_CONNECTIONS: '4'},
  });
  t.after(() => door.stop());
  const open = async (from) => {
    const v = visitor(door.port, {localAddress: from});
    v.socket.on('error', () => {});
    await v.first;
    return v;
  };
  const heard = [await open('127.0.7.1'), await open('127.0.7.1'), await open('127.0.7.2')];
  for (const v of heard) v.socket.ping();  // a word from each: they read and answer
  const sameNetwork = await open('127.0.7.3');
  assert.match(sameNetwork.messages[0], kRefusedForNetwork);
  const silent = await silentClient(door.port, upgradeRequest(door.port), '127.0.8.1');
  await sleep(2500);  // past the time a new session is left to speak
  const newcomer = await open('127.0.9.1');
  assert.doesNotMatch(newcomer.messages[0], /^(\r\n)?qel: /, 'a newcomer at a full door refused');
  assert.equal(await closedWithin(silent, 10), true, 'the silent session was not ended');
  await sleep(2500);
  newcomer.socket.ping();
  const late = await open('127.0.10.1');
  assert.match(late.messages[0], kFull, 'a session that has spoken was ended for a newcomer');
  assert.ok(heard.every((v) => !v.closed), 'a session that had spoken was ended');
  for (const v of [...heard, sameNetwork, newcomer, late]) v.socket.terminate();
}

// The address a session is counted and recorded under, from the door's log.
async function loggedAddress(door, before) {
  assert.ok(
      await h.waitFor(() => door.log().slice(before).includes('started'), 10), door.log());
  return /session of (\S+) started/.exec(door.log().slice(before))[1];
}

// A raw WebSocket handshake on CONNECT's connection with X-Forwarded-For; resolves with its
// first line once the door answers, the socket left open until the test ends.
function forwardedUpgrade(t, connect, port, forwarded) {
  return new Promise((resolve, reject) => {
    const socket = connect();
    t.after(() => socket.destroy());
    socket.on('connect', () => socket.write(
        upgradeRequest(port, {extra: `X-Forwarded-For: ${forwarded}\r\n`})));
    socket.once('data', (data) => resolve(data.toString('latin1').split('\r\n')[0]));
    socket.on('error', reject);
  });
}

// With proxies listed, a local client is no proxy whatever it sends; the proxy socket is the
// way for a proxy on this host, open to its file's owner and group alone.
async function forwardedFromProxiesAlone(t) {
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'qel-web-proxy-'));
  t.after(() => fs.rmSync(dir, {recursive: true, force: true}));
  const socketPath = path.join(dir, 'proxy.sock');
  const door = await h.startDoor({
    env: {QEL_WEB_FORWARDED: '1', QEL_WEB_PROXIES: '127.0.0.3', QEL_WEB_PROXY_SOCKET: socketPath},
  });
  t.after(() => door.stop());
  assert.equal(fs.statSync(socketPath).mode & 0o777, 0o660);
  const cases = [
    [() => net.connect({port: door.port, host: '127.0.0.1'}), '198.51.100.7', '127.0.0.1'],
    [() => net.connect({port: door.port, host: '127.0.0.1', localAddress: '127.0.0.3'}),
     '198.51.100.8', '198.51.100.8'],
    [() => net.connect({path: socketPath}), '10.1.1.1, 2001:db8::9', '2001:db8::9'],
  ];
  for (const [connect, forwarded, counted] of cases) {
    const before = door.log().length;
    assert.equal(await forwardedUpgrade(t, connect, door.port, forwarded),
                 'HTTP/1.1 101 Switching Protocols');
    assert.equal(await loggedAddress(door, before), counted, forwarded);
  }
}

// A body that came with its headers is taken with them: the connection then waits as an idle
// keep-alive, with no 408 for a request nobody began.
async function bodyWithItsHeaders(t) {
  const door = await h.startDoor({env: {QEL_WEB_HEADER_SECONDS: '1'}});
  t.after(() => door.stop());
  const request = `POST /form HTTP/1.1\r\nHost: 127.0.0.1:${door.port}\r\nContent-Length: 5\r\n\r\n` +
      'hello';
  const {answer, closed} = await wholeAnswer(door.port, request, 3.5);
  const statuses = answer.match(/^HTTP\/1\.1 \d+/gm) || [];
  assert.equal(statuses.length, 1, answer);
  assert.doesNotMatch(answer, /408/);
  assert.equal(closed, false);
}

test('a visitor sending pings and reading nothing is closed at its bound', {timeout: 90000},
     pingsUnread);
test('refused upgrades never keep a newcomer\'s page out', {timeout: 120000}, refusedUpgradesCrowd);
test('a network holds a share, and a full door ends a silent session for a newcomer',
     {timeout: 60000}, networkShareAndFullDoor);
test('X-Forwarded-For is believed of the listed proxies and the proxy socket alone',
     {timeout: 60000}, forwardedFromProxiesAlone);
test('a body that came with its headers gets no 408', {timeout: 30000}, bodyWithItsHeaders);
