// Benchmark of the web door against ttyd, a C web terminal server, in one run: both serve the
// same runner (`qel --door`) on loopback, and the same visitors go through each in turn. Every
// visitor connects at once with the others, answers the device-attributes requests as xterm
// does, passes the title, reaches the menu and, once all are there, presses Down and Up at 10
// keys a second. Prints per figure ours, ttyd's and the ratio: key to echo p50/p99, the server's
// RSS idle and with the visitors, its CPU while they type, the first output after connecting
// (p50), and the sessions frozen (no echo, title or menu for 10 s).
//   QEL_BENCH_TTYD=/path/to/ttyd node door/web/testing/bench_versus_ttyd.js [VISITORS] [SECONDS]
//       [--rounds R] [--no-deflate]
// VISITORS defaults to 100, SECONDS (of typing) to 20. Without QEL_BENCH_TTYD, ours alone.
// With --rounds the servers take turns R times, and the figures pool the rounds.
// Visitors offer permessage-deflate as browsers do (a server may take it or not); with
// --no-deflate they offer no extension.
'use strict';

const {spawn, execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const WebSocket = require('ws');
const h = require('./harness');
const {rssKiB, cpuSeconds, descendants} = require('./process_figures');

const kRepo = path.resolve(__dirname, '..', '..', '..');
// The runner our door starts too: QEL_WEB_RUNNER's, else this build's.
const kRunner = process.env.QEL_WEB_RUNNER || path.join(kRepo, 'build', 'qel');
const kFrozenMs = 10000;    // longer than the program's wait for a lost answer
const kKeyGapMs = 100;      // 10 keys a second
const kTitleQuietMs = 200;  // the title is taken as drawn after this long without output
const kMenuQuietMs = 1000;  // the menu's fade-in ends with steps too small to see
const kReachSeconds = 60;   // for every visitor to reach the menu
const kRequest = Buffer.from('\x1b[c');  // primary device attributes, as the program asks
const kAnswer = '\x1b[?62;22c';          // what xterm answers

function percentile(values, p) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const index = Math.ceil((sorted.length * p) / 100);
  return sorted[Math.min(Math.max(index, 1), sorted.length) - 1];
}

function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

// How a visitor talks to each server. Ours: /session, keys as text frames, output as binary
// frames. ttyd's: /ws with the subprotocol "tty", a first message with the window size, then
// every message in either direction led by a command byte ("0": input or output).
const kOurs = {
  url: (port) => `ws://127.0.0.1:${port}/session`,
  protocols: [],
  opened: () => {},
  sendKeys: (socket, keys) => socket.send(keys),
  output: (data, isBinary) => (isBinary ? data : null),
};
const kTtyd = {
  url: (port) => `ws://127.0.0.1:${port}/ws`,
  protocols: ['tty'],
  opened: (socket) => socket.send(JSON.stringify({AuthToken: '', columns: 80, rows: 25})),
  sendKeys: (socket, keys) => socket.send(Buffer.from(`0${keys}`)),
  output: (data) => (data.length > 0 && data[0] === 0x30 ? data.subarray(1) : null),
};

// The runner's options on both servers: all the visitors come from 127.0.0.1 and must get in.
function runnerOptions(count) {
  return ['--max-sessions', String(count + 1), '--max-per-address', String(count)];
}

async function startOurs(count) {
  const door = await h.startDoor({
    runnerArgs: runnerOptions(count),
    env: {
      QEL_WEB_MAX_PER_ADDRESS: String(count),
      QEL_WEB_MAX_CONNECTIONS: String(Math.max(count, 256)),
    }
  });
  return {name: 'ours', pid: door.pid, port: door.port, protocol: kOurs, stop: () => door.stop()};
}

// ttyd on the loopback interface, writable, with the environment our door gives a session.
async function startTtyd(ttyd, count) {
  const spool = fs.mkdtempSync('/tmp/qel-ttyd-spool-');
  const state = fs.mkdtempSync('/tmp/qel-ttyd-state-');
  const env = {TERM: 'xterm-256color', COLORTERM: 'truecolor', QEL_REMOTE: '127.0.0.1'};
  for (const name of ['PATH', 'HOME', 'LANG', 'LC_ALL', 'LC_CTYPE', 'TZ'])
    if (process.env[name] !== undefined) env[name] = process.env[name];
  const args = [
    '-p', '0', '-i', 'lo', '-W', '-w', '/', kRunner, '--door', '--spool', spool, '--state', state,
    ...runnerOptions(count)
  ];
  const child = spawn(ttyd, args, {env, stdio: ['ignore', 'pipe', 'pipe']});
  let output = '';
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`ttyd did not start:\n${output}`)), 15000);
    const take = (data) => {
      if (output.length < 65536) output += data;  // its log is read on, never kept whole
      const listening = /Listening on port: (\d+)/.exec(output);
      if (listening) {
        clearTimeout(timer);
        resolve(Number(listening[1]));
      }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    exited.then(() => reject(new Error(`ttyd ended at start:\n${output}`)));
  });
  // The visitors have hung up: their runners end (SIGHUP from ttyd) and are waited for, so that
  // none still writes in the directories when they are removed.
  const stop = async () => {
    const runners = descendants(child.pid).map((p) => p.pid);
    const gone = () => runners.every((pid) => !fs.existsSync(`/proc/${pid}`));
    await h.waitFor(gone, 20);
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
    await exited;
    clearTimeout(timer);
    if (!(await h.waitFor(gone, 20))) throw new Error('ttyd\'s sessions did not end');
    fs.rmSync(spool, {recursive: true, force: true});
    fs.rmSync(state, {recursive: true, force: true});
  };
  return {name: 'ttyd', pid: child.pid, port, protocol: kTtyd, stop};
}

// One visitor: connects, answers each request, and keeps what the figures need. Its phase goes
// title -> to-menu (Enter sent) -> menu (waits for the others) -> typing -> done.
class Visitor {
  constructor(server, deflate) {
    this.protocol = server.protocol;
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
        this.protocol.url(server.port), this.protocol.protocols, {perMessageDeflate: deflate});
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

// Runs COUNT visitors against SERVER and returns its figures.
async function measure(server, {count, typingSeconds, deflate}) {
  await sleep(1000);  // the server settles after its start
  const idleRss = rssKiB(server.pid);
  const visitors = Array.from({length: count}, () => new Visitor(server, deflate));
  const stepper = setInterval(() => {
    const now = performance.now();
    for (const v of visitors) v.step(now);
  }, 5);
  try {
    const reached = await h.waitFor(() => visitors.every((v) => v.phase === 'menu'), kReachSeconds);
    const firstOutput = visitors.filter((v) => v.firstOutput !== undefined)
                            .map((v) => v.firstOutput - v.connecting);
    const typists = visitors.filter((v) => v.phase === 'menu');
    for (const v of typists) v.phase = 'typing';
    const cpuBefore = cpuSeconds(server.pid);
    const start = performance.now() + 50;
    const end = start + typingSeconds * 1000;
    await Promise.all(typists.map((v) => v.type(start + Math.random() * kKeyGapMs, end)));
    const cpuShare = (cpuSeconds(server.pid) - cpuBefore) / ((performance.now() - start) / 1000);
    const busyRss = rssKiB(server.pid);
    await sleep(500);  // the last keys' echoes
    for (const v of typists) {
      v.step(performance.now());
      v.phase = 'done';
    }
    const frozen = visitors.filter((v) => v.frozen());
    for (const v of frozen.slice(0, 10))
      console.log(`${server.name}: frozen visitor ${v.describe()}`);
    const failed = visitors.find((v) => v.error);
    return {
      reached,
      stuck: visitors.filter((v) => v.phase !== 'done').length,
      frozen: frozen.length,
      echoes: visitors.flatMap((v) => v.echoes),
      longestWait: Math.max(...visitors.map((v) => v.longestWaitMs)),
      firstOutput,
      idleRss,
      busyRss,
      cpuShare,
      extensions: visitors[0].socket.extensions || 'none',
      error: failed ? failed.error : null,
    };
  } finally {
    clearInterval(stepper);
    for (const v of visitors) v.socket.close();
    await Promise.race([Promise.all(visitors.map((v) => v.closed)), sleep(5000)]);
  }
}

function ttydPath() {
  const named = process.env.QEL_BENCH_TTYD;
  if (!named) return null;
  try {
    fs.accessSync(named, fs.constants.X_OK);
  } catch (error) {
    throw new Error(`QEL_BENCH_TTYD=${named} is not an executable: ${error.message}`);
  }
  return named;
}

function table(count, results) {
  const ms = (value) => `${value.toFixed(2)} ms`;
  const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
  const share = (value) => `${(value * 100).toFixed(1)} %`;
  const rows = [
    [`key to echo p50, ${count} visitors`, (r) => percentile(r.echoes, 50), ms],
    [`key to echo p99, ${count} visitors`, (r) => percentile(r.echoes, 99), ms],
    ['server RSS idle', (r) => r.idleRss, mib],
    [`server RSS with ${count} visitors`, (r) => r.busyRss, mib],
    [`server CPU while ${count} type (of a core)`, (r) => r.cpuShare, share],
    [`first output p50, ${count} connects at once`, (r) => percentile(r.firstOutput, 50), ms],
    ['longest wait for an echo', (r) => r.longestWait, ms],
    ['frozen sessions (10 s without progress)', (r) => r.frozen, String],
  ];
  const names = results.map((r) => r.name);
  const header = ['figure', ...names];
  if (results.length === 2) header.push(`${names[0]}/${names[1]}`);
  const lines = [header];
  for (const [label, pick, form] of rows) {
    const values = results.map(pick);
    const line = [label, ...values.map(form)];
    if (results.length === 2) {
      const ratio = values[0] / values[1];
      line.push(Number.isFinite(ratio) ? ratio.toFixed(2) : '-');
    }
    lines.push(line);
  }
  const widths = header.map((_, i) => Math.max(...lines.map((l) => l[i].length)));
  for (const line of lines)
    console.log(line.map((cell, i) => (i === 0 ? cell.padEnd(widths[i]) : cell.padStart(widths[i])))
                    .join('  '));
}

// The rounds of one server as one result: echoes and first outputs pooled, frozen sessions
// summed, memory and CPU as the median round has them.
function pooled(name, rounds) {
  const median = (pick) => percentile(rounds.map(pick), 50);
  return {
    name,
    echoes: rounds.flatMap((r) => r.echoes),
    firstOutput: rounds.flatMap((r) => r.firstOutput),
    longestWait: Math.max(...rounds.map((r) => r.longestWait)),
    frozen: rounds.reduce((sum, r) => sum + r.frozen, 0),
    idleRss: median((r) => r.idleRss),
    busyRss: median((r) => r.busyRss),
    cpuShare: median((r) => r.cpuShare),
  };
}

function parseArguments(args) {
  const flags = {deflate: true, rounds: 1};
  const positional = [];
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--no-deflate')
      flags.deflate = false;
    else if (args[i] === '--rounds')
      flags.rounds = Number(args[++i]);
    else
      positional.push(args[i]);
  }
  flags.count = Number(positional[0] || 100);
  flags.typingSeconds = Number(positional[1] || 20);
  const valid = Number.isInteger(flags.count) && flags.count >= 1 && flags.count <= 1000 &&
      flags.typingSeconds > 0 && Number.isInteger(flags.rounds) && flags.rounds >= 1 &&
      positional.length <= 2;
  return valid ? flags : null;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  if (!options) {
    console.error(
        'usage: bench_versus_ttyd.js [VISITORS 1-1000] [TYPING_SECONDS] [--rounds R] [--no-deflate]');
    process.exit(2);
  }
  const {count, typingSeconds, rounds} = options;
  if (!fs.existsSync(kRunner)) throw new Error(`no runner at ${kRunner}: build first`);
  const ttyd = ttydPath();
  const starts = [['ours', () => startOurs(count)]];
  if (ttyd) {
    const version = execFileSync(ttyd, ['--version'], {encoding: 'utf8'}).trim();
    console.log(`peer: ${version} (${ttyd})`);
    starts.push(['ttyd', () => startTtyd(ttyd, count)]);
  } else {
    console.log('peer: none (QEL_BENCH_TTYD is not set): ours alone');
  }
  console.log(
      `${count} visitors at once on each, ${typingSeconds} s of Down/Up at 10 keys a ` +
      `second, ${rounds} round(s)`);
  const results = new Map(starts.map(([name]) => [name, []]));
  const stopFailures = [];
  // The servers take turns, the first of a round going second in the next, so that a change in
  // the machine's load falls on both alike.
  for (let round = 0; round < rounds; ++round) {
    const order = round % 2 === 0 ? starts : [...starts].reverse();
    for (const [name, start] of order) {
      const server = await start();
      try {
        const result = await measure(server, options);
        results.get(name).push(result);
        console.log(`${name}, round ${round + 1}: ${result.echoes.length} echoes, ${
            result.stuck} visitors short of the menu, extensions ${result.extensions}${
            result.error ? `, error: ${result.error}` : ''}`);
      } finally {
        await server.stop().catch((error) => stopFailures.push(`${name}: ${error.message}`));
      }
    }
  }
  table(count, [...results].map(([name, list]) => pooled(name, list)));
  if (stopFailures.length > 0) throw new Error(`stopping the servers: ${stopFailures.join('; ')}`);
}

main().catch((error) => {
  console.error(`bench_versus_ttyd: ${error.message}`);
  process.exit(1);
});
