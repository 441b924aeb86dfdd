// Attacks on a live web door at 127.0.0.1:PORT, each bounded in count and time, each judged
// held or not held by what an outsider sees (answers, refusals, the page still loading) and by
// the door's memory and descriptors where this user can read its process. Every attack comes from
// a loopback address of its own, so that the door's per-address count keeps them apart.
'use strict';

const net = require('node:net');
const {firstLine, visitor, loadPage, oddRequests} = require('../web/testing/attack_clients');
const {openFileLimit} = require('../web/testing/process_figures');
const {Watch} = require('./watch');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const kFloodBoundMiB = 64;     // growth of the door while flooded that still counts as held
const kAbortGrowthMiB = 1024;  // an unbounded door is left alone past this growth
const kFrame = 'k'.repeat(64 * 1024);

// PROMISE, or 'timeout' after SECONDS.
function within(promise, seconds) {
  let timer;
  const timeout =
      new Promise((resolve) => (timer = setTimeout(() => resolve('timeout'), seconds * 1000)));
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function pageLoads(port) {
  try {
    await loadPage(port);
    return true;
  } catch {
    return false;
  }
}

function doorWatch(context) { return new Watch(() => (context.webPid ? [context.webPid] : [])); }

async function oddRequestsAttack(context) {
  const port = context.webPort;
  const watch = doorWatch(context);
  const failures = [];
  const cases = oddRequests(port);
  for (const [request, status] of cases) {
    let line;
    try {
      line = await within(firstLine(port, request), 5);
    } catch (error) {
      line = error.code || error.message;
    }
    if (!line.startsWith(`HTTP/1.1 ${status} `))
      failures.push(`${JSON.stringify(request.split('\r\n')[0])}: ${line}, not ${status}`);
    if (!(await pageLoads(port))) {
      failures.push(`after ${JSON.stringify(request.split('\r\n')[0])} the page no longer loads`);
      break;
    }
  }
  watch.stop();
  return failures.length === 0 ? {
    held: true,
    detail: `${cases.length} requests answered as they should; the page loads after each`
  } :
                                 {held: false, detail: failures.join('; ')};
}

// One visitor sending 64 KiB key frames as fast as its socket takes them.
async function keyFloodAttack(context) {
  const port = context.webPort;
  const flooder = visitor(port, {localAddress: '127.0.0.2'});
  flooder.socket.on('error', () => {});
  if ((await within(flooder.first, 10)) === 'timeout' || flooder.refused()) {
    flooder.socket.terminate();
    return {held: null, detail: 'no session to flood from (the door refused or said nothing)'};
  }
  const watch = doorWatch(context);
  let sent = 0;
  let aborted = false;
  const until = Date.now() + context.seconds * 1000;
  while (Date.now() < until && !flooder.closed) {
    while (flooder.socket.readyState === flooder.socket.OPEN &&
           flooder.socket.bufferedAmount < (1 << 20)) {
      flooder.socket.send(kFrame);
      sent += kFrame.length;
    }
    if (watch.growthMiB() > kAbortGrowthMiB) {
      aborted = true;
      break;
    }
    await sleep(20);
  }
  const dropped = flooder.closed;
  flooder.socket.terminate();
  await sleep(2000);  // what the door still holds once the visitor has gone
  watch.stop();
  const loads = await pageLoads(port);
  const figures = `${Math.round(sent / (1 << 20))} MiB of keys sent; ${watch.describe()}`;
  if (!loads) return {held: false, detail: `the page no longer loads; ${figures}`};
  if (!watch.measured()) return {held: null, detail: `the door goes on; ${figures}`};
  const held = watch.growthMiB() < kFloodBoundMiB && !aborted;
  return {
    held,
    detail: `${figures}${dropped ? '; the door dropped the visitor' : ''}${
        aborted ? '; stopped at 1 GiB of growth' : ''}`
  };
}

// Connections in batches, each waited for (its first message or its end) at most 10 s.
async function openVisitors(port, count, options) {
  const visitors = [];
  for (let start = 0; start < count; start += 25) {
    const batch = [];
    for (let i = start; i < Math.min(count, start + 25); ++i) {
      const v = visitor(port, options);
      v.socket.on('error', () => {});
      batch.push(v);
    }
    await Promise.all(batch.map((v) => within(Promise.race([v.first, v.ended]), 10)));
    visitors.push(...batch);
  }
  return visitors;
}

async function closeVisitors(visitors) {
  for (const v of visitors) v.socket.terminate();
  await Promise.all(visitors.map((v) => within(v.ended, 10)));
}

// 300 WebSocket connections from one address, then a visitor from another.
async function oneAddressAttack(context) {
  const port = context.webPort;
  const watch = doorWatch(context);
  const crowd = await openVisitors(port, 300, {localAddress: '127.0.0.3'});
  const [other] = await openVisitors(port, 1, {localAddress: '127.0.0.4'});
  await sleep(2000);  // a session the door or its runner refuses ends within this
  const open = (v) => v.bytes > 0 && !v.closed;
  const inside = crowd.filter(open).length;
  const otherIn = open(other);
  watch.stop();
  await closeVisitors([...crowd, other]);
  const detail = `${inside} of 300 sessions from one address stayed open (limit ${
      context.perAddress}); a visitor from another address ${
      otherIn ?
          'got in' :
          `was refused (${JSON.stringify(other.messages[0] || 'nothing')})`}; ${watch.describe()}`;
  return {held: inside <= context.perAddress && otherIn, detail};
}

// Thousands of unfinished requests from one address, half with part of their headers, half with
// nothing; the page from another address meanwhile; then each must be closed by the door.
async function slowRequestsAttack(context) {
  const port = context.webPort;
  const count = Math.min(context.slowCount, openFileLimit() - 256);
  if (count < 100)
    return {held: null, detail: `this process may open only ${openFileLimit()} files`};
  const watch = doorWatch(context);
  const slow = [];
  let open = 0;
  let refused = 0;
  const deadline = Date.now() + 20000;
  for (let i = 0; i < count && Date.now() < deadline; ++i) {
    await new Promise((resolve) => {
      const socket = net.connect({port, host: '127.0.0.1', localAddress: '127.0.0.5'});
      let connected = false;
      socket.on('connect', () => {
        connected = true;
        ++open;
        if (i % 2 === 0) socket.write(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: `);
        resolve();
      });
      socket.on('error', () => {
        if (!connected) ++refused;
        resolve();
      });
      socket.on('close', () => {
        if (connected) --open;
      });
      socket.resume();
      slow.push(socket);
    });
  }
  const opened = slow.length;
  await sleep(500);
  const heldOpen = open;
  const started = Date.now();
  const loads = await pageLoads(port);
  const loadMs = Date.now() - started;
  const closedBy = Date.now() + 30000;
  while (open > 0 && Date.now() < closedBy) await sleep(100);
  const lingering = open;
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  watch.stop();
  for (const socket of slow) socket.destroy();
  const detail =
      `${opened} slow requests (${refused} not connected, ${heldOpen} open at once); the page ${
          loads ? `loaded in ${loadMs} ms` : 'did not load'} meanwhile; ${
          lingering === 0 ? `the door had closed every one ${seconds} s later` :
                            `${lingering} still open 30 s later`}; ${watch.describe()}`;
  return {held: loads && lingering === 0, detail};
}

// Twenty visitors, each from an address of its own, sending Ctrl-C or Ctrl-\ the moment they are
// connected. Met by a terminal still in cooked mode, the key is echoed and kills the runner; a
// sound door holds it until the program has the terminal raw (where Ctrl-C may end the program
// as it always does, which is no kill).
async function firstByteAttack(context) {
  const port = context.webPort;
  const count = 20;
  const watch = doorWatch(context);
  const visitors = [];
  for (let i = 0; i < count; ++i) {
    const v = visitor(port, {localAddress: `127.0.1.${i + 1}`});
    v.socket.on('error', () => {});
    v.socket.on('open', () => v.socket.send(i % 2 === 0 ? '\x03' : '\x1c'));
    visitors.push(v);
  }
  await within(Promise.all(visitors.map((v) => Promise.race([v.first, v.ended]))), 20);
  await sleep(3000);  // a key let through too early would have killed its runner by now
  watch.stop();
  const refused = visitors.filter((v) => v.refused()).length;
  const killed = visitors.filter((v) => v.killedByFirstKey()).length;
  await closeVisitors(visitors);
  return {
    held: killed === 0,
    detail: `${killed} of ${count} sessions killed by their first key (${refused} refused); ${
        watch.describe()}`
  };
}

const kWebAttacks = [
  {
    name: 'web-odd-requests',
    what: 'URLs that cannot be parsed, broken Host, no request at all',
    run: oddRequestsAttack
  },
  {
    name: 'web-key-flood',
    what: 'one visitor sending 64 KiB key frames back to back',
    run: keyFloodAttack
  },
  {
    name: 'web-one-address',
    what: '300 sessions from one address, then another visitor',
    run: oneAddressAttack
  },
  {
    name: 'web-slow-requests',
    what: 'thousands of slow, unfinished requests, the page meanwhile',
    run: slowRequestsAttack
  },
  {
    name: 'web-first-byte',
    what: 'Ctrl-C or Ctrl-\\ as the very first byte of 20 visitors',
    run: firstByteAttack
  },
];

module.exports = {
  kWebAttacks,
  within
};
