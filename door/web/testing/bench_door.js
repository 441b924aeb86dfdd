// Benchmark of the web door without a browser: N WebSocket visitors at once (default 20) through
// the door to the build's runner. Prints the time to the first byte and to the title, the bytes
// a visitor receives up to the title, the door's memory and CPU, the memory per session (runner
// and qel.exe), and key-to-echo times (an arrow on the menu to the first byte of its redraw)
// under that load. Usage: node door/web/testing/bench_door.js [N]
'use strict';

const WebSocket = require('ws');
const h = require('./harness');
const {rssKiB, cpuSeconds} = require('./process_figures');
const {percentile} = require('./bench_visitor');

const kQuietMs = 2500;  // no output this long: drawn (the start is silent for 1.9 s)
const kKeyRounds = 10;  // arrows per visitor
const kKeyGapMs = 400;  // between one visitor's arrows: longer than the echo


// One visitor: connects and keeps the time of its first and its latest byte.
function visit(door) {
  return new Promise((resolve, reject) => {
    const visitor = {socket: new WebSocket(`ws://127.0.0.1:${door.port}/session`), bytes: 0};
    visitor.socket.on('error', reject);
    visitor.socket.on('open', () => {
      visitor.opened = performance.now();
      resolve(visitor);
    });
    visitor.socket.on('message', (data) => {
      const now = performance.now();
      visitor.first ??= now;
      visitor.latest = now;
      visitor.bytes += data.length;
      if (visitor.waiting) {
        visitor.waiting(now);
        visitor.waiting = null;
      }
    });
  });
}

// Resolves once every visitor has had output after SINCE and then none for kQuietMs (at most 60 s).
async function quiet(visitors, since) {
  const drawn = (v) => v.latest > since && performance.now() - v.latest > kQuietMs;
  if (!(await h.waitFor(() => visitors.every(drawn), 60)))
    throw new Error('the screens did not settle');
}

// Sends an arrow and resolves with the milliseconds to the first byte that follows it.
function echoTime(visitor, arrow) {
  return new Promise((resolve) => {
    const sent = performance.now();
    visitor.waiting = (now) => resolve(now - sent);
    visitor.socket.send(arrow);
  });
}

async function keyRounds(visitor) {
  const times = [];
  await new Promise((resolve) => setTimeout(resolve, Math.random() * kKeyGapMs));
  for (let round = 0; round < kKeyRounds; ++round) {
    times.push(await echoTime(visitor, round % 2 === 0 ? '\x1b[B' : '\x1b[A'));
    await new Promise((resolve) => setTimeout(resolve, kKeyGapMs));
  }
  return times;
}

async function main() {
  const count = Number(process.argv[2] || 20);
  // All the visitors come from 127.0.0.1: the door's and the runner's limits per address must let
  // them in.
  const door = await h.startDoor({
    runnerArgs: ['--max-sessions', String(count + 1), '--max-per-address', String(count)],
    env: {QEL_WEB_MAX_PER_ADDRESS: String(count)},
  });
  try {
    const idleRss = rssKiB(door.pid);
    const connecting = performance.now();
    const visitors = await Promise.all(Array.from({length: count}, () => visit(door)));
    await quiet(visitors, connecting);
    const firstByte = visitors.map((v) => v.first - v.opened).sort((a, b) => a - b);
    const title = visitors.map((v) => v.latest - v.opened).sort((a, b) => a - b);
    const titleBytes = visitors.reduce((sum, v) => sum + v.bytes, 0) / count;
    const entered = performance.now();
    for (const visitor of visitors) visitor.socket.send('\r');
    await quiet(visitors, entered);

    const cpuBefore = cpuSeconds(door.pid);
    const started = performance.now();
    const echoes = (await Promise.all(visitors.map(keyRounds))).flat();
    echoes.sort((a, b) => a - b);
    const cpuShare = (cpuSeconds(door.pid) - cpuBefore) / ((performance.now() - started) / 1000);
    const sessionRss = h.descendants(door.pid).reduce((sum, p) => sum + rssKiB(p.pid), 0) / count;

    console.log(`visitors at once:              ${count}`);
    console.log(`first byte after connecting:   p50 ${
        percentile(firstByte, 50).toFixed(0)} ms, max ${firstByte.at(-1).toFixed(0)} ms`);
    console.log(`title drawn (last byte):       p50 ${percentile(title, 50).toFixed(0)} ms, max ${
        title.at(-1).toFixed(0)} ms`);
    console.log(`bytes to a visitor to the title: ${titleBytes.toFixed(0)}`);
    console.log(`key to echo (${echoes.length} arrows):     p50 ${
        percentile(echoes, 50).toFixed(1)} ms, p99 ${percentile(echoes, 99).toFixed(1)} ms, max ${
        echoes.at(-1).toFixed(1)} ms`);
    console.log(`door RSS:                      ${(idleRss / 1024).toFixed(1)} MiB idle, ${
        (rssKiB(door.pid) / 1024).toFixed(1)} MiB with ${count} sessions`);
    console.log(`door CPU while keys are typed: ${(cpuShare * 100).toFixed(1)} % of one core`);
    console.log(`RSS per session (runner + qel.exe): ${(sessionRss / 1024).toFixed(1)} MiB`);
    for (const visitor of visitors) visitor.socket.close();
  } finally {
    await door.stop();
  }
}

main().catch((error) => {
  console.error(`bench_door: ${error.message}`);
  process.exit(1);
});
