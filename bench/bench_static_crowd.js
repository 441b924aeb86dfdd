// Benchmark of the web door's static answers under a crowd: COUNT connections (default 2,000)
// each ask for /xterm.js and never read, while three honest visitors move the menu's highlight
// with an arrow every 50 ms. Prints the honest visitors' key-to-echo times (an arrow to the first
// byte of its redraw) before and during the crowd, the door's CPU time and memory, and whether a
// newcomer still loads the page; once with a crowd that takes gzip and once with one that does
// not (the whole 489 KB each). Loopback only, bounded in count and time.
// Usage: node bench/bench_static_crowd.js [COUNT]
'use strict';

const net = require('node:net');
const path = require('node:path');
const webRequire = require('node:module').createRequire(
    path.join(__dirname, '..', 'door', 'web', 'package.json'));
const WebSocket = webRequire('ws');
const h = require('../door/web/testing/harness');
const {rssKiB, cpuSeconds} = require('../door/web/testing/process_figures');
const {percentile} = require('../door/web/testing/bench_visitor');
const {loadPage} = require('../door/web/testing/attack_clients');

const kTypingMs = 10000;  // each measurement's length
const kKeyGapMs = 50;
const kHonest = 3;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A visitor at the main menu, resolving once it is there.
function honestVisitor(port) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://127.0.0.1:${port}/session`);
    const visitor = {socket, text: '', waiting: null};
    socket.on('error', reject);
    socket.on('message', (data) => {
      if (visitor.waiting) {
        visitor.waiting(performance.now());
        visitor.waiting = null;
      }
      if (visitor.text === null) return;
      visitor.text = (visitor.text + data.toString('latin1')).slice(-4000);
      if (visitor.text.includes('press any key')) {
        visitor.text = '';
        socket.send('x');
      } else if (visitor.text.includes('main menu')) {
        visitor.text = null;
        setTimeout(() => resolve(visitor), 2500);  // the menu's drawing done
      }
    });
  });
}

// Arrows for kTypingMs, each sent once the one before has its echo; the echo times.
async function type(visitor) {
  const times = [];
  const end = performance.now() + kTypingMs;
  for (let round = 0; performance.now() < end; ++round) {
    const sent = performance.now();
    const echoed = new Promise((resolve) => (visitor.waiting = resolve));
    visitor.socket.send(round % 2 === 0 ? '\x1b[B' : '\x1b[A');
    const at = await Promise.race([echoed, sleep(5000).then(() => NaN)]);
    times.push(at - sent);
    await sleep(kKeyGapMs);
  }
  return times;
}

async function typeAll(visitors) {
  return (await Promise.all(visitors.map(type))).flat();
}

// COUNT connections that each ask for xterm.js and then read nothing.
async function crowd(port, count, gzip) {
  const sockets = [];
  const request = `GET /xterm.js HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
      (gzip ? 'Accept-Encoding: gzip, deflate\r\n' : '') + '\r\n';
  for (let n = 0; n < count; ++n) {
    const socket = net.connect({port, host: '127.0.0.1'});
    socket.on('error', () => {});
    socket.pause();
    socket.on('connect', () => socket.write(request));
    sockets.push(socket);
    if (n % 200 === 199) await sleep(20);
  }
  return sockets;
}

function summary(times) {
  const lost = times.filter(Number.isNaN).length;
  const echoes = times.filter((t) => !Number.isNaN(t));
  return `${echoes.length} echoes: p50 ${percentile(echoes, 50).toFixed(2)} ms, p99 ${
      percentile(echoes, 99).toFixed(2)} ms, max ${Math.max(...echoes).toFixed(2)} ms` +
      (lost ? `, ${lost} without an echo in 5 s` : '');
}

async function main() {
  const count = Number(process.argv[2] || 2000);
  const door = await h.startDoor();
  try {
    const visitors = await Promise.all(Array.from({length: kHonest}, () => honestVisitor(door.port)));
    console.log(`alone:                ${summary(await typeAll(visitors))}`);
    for (const gzip of [true, false]) {
      const cpu = cpuSeconds(door.pid);
      const sockets = await crowd(door.port, count, gzip);
      const during = summary(await typeAll(visitors));
      const used = cpuSeconds(door.pid) - cpu;
      const memory = rssKiB(door.pid);
      let newcomer = 'loads the page';
      await loadPage(door.port).catch((error) => (newcomer = `fails: ${error.message}`));
      console.log(`${count} not reading, ${gzip ? 'gzip' : 'plain'}: ${during}`);
      console.log(`  door: ${used.toFixed(2)} s CPU, ${(memory / 1024).toFixed(1)} MiB; a newcomer ${
          newcomer}`);
      for (const socket of sockets) socket.destroy();
      await sleep(2000);
    }
    console.log(`door memory after: ${(rssKiB(door.pid) / 1024).toFixed(1)} MiB`);
    for (const v of visitors) v.socket.close();
  } finally {
    await door.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
