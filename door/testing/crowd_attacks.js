// Attacks on a live web door's connection handling at 127.0.0.1:PORT, one per weakness found in
// it before: pings from a visitor that reads nothing, streams of empty lines before a request,
// crowds of refused upgrades, never-reading sessions from many networks, forged X-Forwarded-For,
// never-read answers of the page's largest file, and a body that came with its headers. Each is
// bounded in count and time, judged by what an outsider sees (closed, bounded, served, refused)
// and by the door's memory, which must come back near its figure before the attack.
'use strict';

const {loadPage, visitor} = require('../web/testing/attack_clients');
const {clientFrame, upgradeRequest, silentClient, wholeAnswer} =
    require('../web/testing/hostile_clients');
const {openFileLimit} = require('../web/testing/process_figures');
const {Watch} = require('./watch');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const kGrowthMiB = 64;     // growth while attacked that still counts as bounded
const kSettledMiB = 16;    // what may stay of it once the attack is over
const kSettleMs = 3000;    // the door's time to close what it must and give memory back
const kRefusal = /^(\r\n)?qel: /;

function doorWatch(context) { return new Watch(() => (context.webPid ? [context.webPid] : [])); }

// Whether the door's memory came back near its figure before the attack, after kSettleMs.
async function settled(watch) {
  await sleep(kSettleMs);
  watch.stop();
  return !watch.measured() || (watch.latest.rss - watch.before.rss) / 1024 < kSettledMiB;
}

// Newcomers during a crowd, each from an address of a network of its own (127.200.N.1 on): each
// loads the page and opens a session that is not refused. Returns how many of COUNT were served.
let newcomersSoFar = 0;
async function newcomers(port, count) {
  let served = 0;
  for (let i = 0; i < count; ++i) {
    const n = newcomersSoFar++;
    try {
      await loadPage(port, 10);
      const v = visitor(port, {localAddress: `127.${200 + Math.floor(n / 250) % 50}.${n % 250}.1`});
      v.socket.on('error', () => {});
      const first = await Promise.race([v.first, sleep(10000).then(() => null)]);
      if (first !== null && !kRefusal.test(first)) ++served;
      v.socket.terminate();
    } catch {
      // not served
    }
  }
  return served;
}

function verdict(holds, watch, settledBack, details) {
  const bounded = !watch.measured() || watch.growthMiB() < kGrowthMiB;
  const held = holds && bounded && settledBack;
  const notes = [...details, watch.describe()];
  if (!bounded) notes.push(`grew past ${kGrowthMiB} MiB`);
  if (!settledBack) notes.push(`${kSettledMiB} MiB or more still held ${kSettleMs / 1000} s after`);
  return {held, detail: notes.join('; ')};
}

// Row: pings from one visitor that reads nothing, as fast as its socket takes them.
async function unreadPingsAttack(context) {
  const port = context.webPort;
  const watch = doorWatch(context);
  const socket = await silentClient(port, upgradeRequest(port), '127.0.0.6');
  if (!socket) return {held: null, detail: 'no connection'};
  let closed = false;
  socket.on('close', () => (closed = true));
  socket.on('error', () => {});
  const pings = Buffer.concat(Array.from({length: 512}, () => clientFrame(9, 'p'.repeat(125))));
  let sent = 0;
  const until = Date.now() + context.seconds * 1000;
  while (!closed && Date.now() < until) {
    if (socket.writableLength < (4 << 20)) {
      socket.write(pings);
      sent += pings.length;
    }
    await sleep(2);
  }
  socket.destroy();
  return verdict(closed, watch, await settled(watch), [
    `${(sent / (1 << 20)).toFixed(0)} MiB of pings sent; ${
        closed ? 'the door closed the visitor' : 'the door kept the visitor'}`,
  ]);
}

// Row: 20 connections sending empty lines and never a request line, for the flood's length.
async function blankLinesAttack(context) {
  const port = context.webPort;
  const watch = doorWatch(context);
  const count = 20;
  const block = Buffer.from('\r\n'.repeat(32 * 1024));
  let closedByDoor = 0;
  const until = Date.now() + context.seconds * 1000;
  await Promise.all(Array.from({length: count}, async () => {
    const socket = await silentClient(port, '', '127.0.0.7');
    if (!socket) return;
    let closed = false;
    socket.on('close', () => (closed = true));
    socket.on('error', () => {});
    while (!closed && Date.now() < until) {
      if (socket.writableLength < (1 << 20)) socket.write(block);
      await sleep(5);
    }
    if (closed) ++closedByDoor;
    socket.destroy();
  }));
  return verdict(closedByDoor === count, watch, await settled(watch),
                 [`${closedByDoor} of ${count} streams of empty lines closed by the door`]);
}

// Row: upgrades from one address far past its share, none reading its refusal, while newcomers
// load the page.
async function refusedUpgradesAttack(context) {
  const port = context.webPort;
  const watch = doorWatch(context);
  const count = Math.min(2100, openFileLimit() - 512);
  const crowd = [];
  const until = Date.now() + Math.max(context.seconds, 20) * 1000;
  for (let i = 0; i < count && Date.now() < until; ++i)
    crowd.push(await silentClient(port, upgradeRequest(port), '127.0.0.8'));
  const served = await newcomers(port, 17);
  for (const socket of crowd) socket && socket.destroy();
  return verdict(served === 17, watch, await settled(watch), [
    `${crowd.length} refused upgrades from one address; newcomers served ${served} of 17`,
  ]);
}

// Row: never-reading sessions from many addresses of many networks (127.N.M.K), four each, past
// what the door holds; newcomers from a network of their own meanwhile.
async function networkCrowdAttack(context) {
  const port = context.webPort;
  const watch = doorWatch(context);
  const addresses = Math.min(context.crowdAddresses, Math.floor((openFileLimit() - 512) / 4));
  const crowd = [];
  const until = Date.now() + Math.max(context.seconds, 30) * 1000;
  for (let a = 0; a < addresses && Date.now() < until; ++a) {
    const from = `127.${1 + Math.floor(a / 250)}.${a % 250}.${1 + (a % 3)}`;
    for (let k = 0; k < 4; ++k) crowd.push(await silentClient(port, upgradeRequest(port), from));
  }
  await sleep(3000);  // past the time a new session is left to speak
  const served = await newcomers(port, 9);
  for (const socket of crowd) socket && socket.destroy();
  return verdict(served === 9, watch, await settled(watch), [
    `${crowd.length} never-reading sessions from ${addresses} addresses; newcomers served ${
        served} of 9`,
  ]);
}

// Row: one local client naming another address per session in X-Forwarded-For. Unless the door
// was told to believe loopback (QEL_WEB_FORWARDED=1 with no proxy listed), they all count as the
// client's one address, the fifth refused.
async function forgedForwardedAttack(context) {
  const port = context.webPort;
  const watch = doorWatch(context);
  const sessions = [];
  for (let i = 0; i < context.perAddress + 1; ++i) {
    const v = visitor(
        port, {localAddress: '127.0.0.9', headers: {'X-Forwarded-For': `192.0.2.${i + 1}`}});
    v.socket.on('error', () => {});
    await Promise.race([v.first, sleep(10000)]);
    sessions.push(v);
  }
  const refused = sessions.filter((v) => v.refused()).length;
  for (const v of sessions) v.socket.terminate();
  return verdict(refused === 1, watch, await settled(watch), [
    `${context.perAddress + 1} sessions each forging another X-Forwarded-For: ${refused} refused${
        refused === 0 ? ' (the forged addresses were believed)' : ''}`,
  ]);
}

// Row: connections asking for the page's largest file and never reading, while newcomers load
// the page and honest visitors type.
async function staticCrowdAttack(context) {
  const port = context.webPort;
  const watch = doorWatch(context);
  const count = Math.min(2000, openFileLimit() - 512);
  const request = `GET /xterm.js HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`;
  const crowd = [];
  for (let i = 0; i < count; ++i)
    crowd.push(await silentClient(port, request, `127.0.0.${10 + (i % 200)}`));
  const until = Date.now() + context.seconds * 1000;
  let served = 0, tries = 0;
  while (Date.now() < until) {
    served += await newcomers(port, 1);
    ++tries;
    await sleep(250);  // a newcomer every quarter second: a crowd of pages, not of sessions
  }
  for (const socket of crowd) socket && socket.destroy();
  return verdict(served === tries, watch, await settled(watch), [
    `${count} never-read answers of /xterm.js; newcomers served ${served} of ${tries}`,
  ]);
}

// A body that came with its headers, then a quiet keep-alive: no 408 for a request nobody began.
async function bodyWithHeadersAttack(context) {
  const port = context.webPort;
  const watch = doorWatch(context);
  const request = `POST /form HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: 5\r\n\r\nhello`;
  const {answer} = await wholeAnswer(port, request, 8, '127.0.0.10');
  const statuses = answer.match(/^HTTP\/1\.1 \d+/gm) || [];
  return verdict(statuses.length === 1 && !/ 408 /.test(answer), watch, await settled(watch),
                 [`answers: ${statuses.join(', ') || 'none'}`]);
}

const kCrowdAttacks = [
  {name: 'web-unread-pings', what: 'pings from a visitor that reads nothing', run: unreadPingsAttack},
  {name: 'web-blank-lines', what: '20 streams of empty lines before any request', run: blankLinesAttack},
  {
    name: 'web-refused-crowd',
    what: '2,100 refused upgrades from one address, newcomers meanwhile',
    run: refusedUpgradesAttack
  },
  {
    name: 'web-network-crowd',
    what: 'never-reading sessions from many networks, newcomers meanwhile',
    run: networkCrowdAttack
  },
  {
    name: 'web-forged-forwarded',
    what: 'one client forging X-Forwarded-For per session',
    run: forgedForwardedAttack
  },
  {
    name: 'web-static-crowd',
    what: '2,000 never-read answers of /xterm.js, newcomers meanwhile',
    run: staticCrowdAttack
  },
  {
    name: 'web-body-408',
    what: 'a body sent with its headers, then a quiet keep-alive',
    run: bodyWithHeadersAttack
  },
];

module.exports = {kCrowdAttacks};
