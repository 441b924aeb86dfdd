// Benchmark of the web door against ttyd, a C web terminal server, in one run: both serve the
// same runner (`qel --door`) on loopback, and the same visitors go through each in turn. Every
// visitor connects at once with the others, answers the device-attributes requests as xterm
// does, passes the title, reaches the menu and, once all are there, presses Down and Up at 10
// keys a second. Prints per figure ours, ttyd's and the ratio: the visitors each served (reached
// the menu; a server that drops some does less work, so every total stands beside its figure per
// visitor served), key to echo p50/p99, the server's RSS idle and with the visitors, its CPU while
// they type, the first output after connecting (p50/p99, of the visitors that got one), and the
// sessions frozen (no echo, title or menu for 10 s).
//   QEL_BENCH_TTYD=/path/to/ttyd node door/web/testing/bench_versus_ttyd.js [VISITORS] [SECONDS]
//       [--rounds R] [--ramp S] [--no-deflate]
// VISITORS defaults to 100, SECONDS (of typing) to 20; the visitors are driven by processes of
// kPerCrowd each (bench_crowd.js), so that the client's own event loop does not set the figures.
// Without QEL_BENCH_TTYD, ours alone. With --rounds the servers take turns R times, and the figures
// pool the rounds. With --ramp the visitors come one after another over S seconds instead of all at
// once. Visitors offer permessage-deflate as browsers do (a server may take it or not); with
// --no-deflate they offer no extension.
'use strict';

const {spawn, execFileSync, fork} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');
const {sleep, percentile} = require('./bench_visitor');
const {rssKiB, cpuSeconds, descendants} = require('./process_figures');

const kRepo = path.resolve(__dirname, '..', '..', '..');
// The runner our door starts too: QEL_WEB_RUNNER's, else this build's.
const kRunner = process.env.QEL_WEB_RUNNER || path.join(kRepo, 'build', 'qel');
const kReachSeconds = 120;  // for every visitor to reach the menu
const kPerCrowd = 250;      // visitors per crowd process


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
      QEL_WEB_MAX_SOCKETS: String(Math.max(count + 64, 2048)),
    }
  });
  return {name: 'ours', pid: door.pid, port: door.port, protocol: 'ours', stop: () => door.stop()};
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
    '--end-wait', '0', ...runnerOptions(count)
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
  return {name: 'ttyd', pid: child.pid, port, protocol: 'ttyd', stop};
}

// A crowd process (bench_crowd.js) of COUNT visitors of SERVER. Its messages go to onMenu(N) and
// to the promise `result`.
function crowd(server, count, deflate, delays) {
  const child = fork(path.join(__dirname, 'bench_crowd.js'), [], {stdio: 'inherit'});
  const group = {child, atMenu: 0};
  group.result = new Promise((resolve, reject) => {
    child.on('message', (message) => {
      if (message.menu !== undefined) group.atMenu = message.menu;
      if (message.result) resolve(message.result);
    });
    child.on('exit', (code) => reject(new Error(`a crowd process ended (${code})`)));
  });
  group.result.catch(() => {});  // looked at once typing is over
  group.exited = new Promise((resolve) => child.on('exit', resolve));
  child.send({start: {port: server.port, protocol: server.protocol, count, deflate, delays}});
  return group;
}

// Runs COUNT visitors against SERVER, kPerCrowd to a process, and returns its figures.
async function measure(server, {count, typingSeconds, deflate, rampSeconds}) {
  await sleep(1000);  // the server settles after its start
  const idleRss = rssKiB(server.pid);
  const crowds = [];
  // The Nth visitor comes N/count of the ramp after the first, the crowds taking turns.
  const crowdCount = Math.ceil(count / kPerCrowd);
  const delays = Array.from({length: crowdCount}, () => []);
  for (let n = 0; n < count; ++n) delays[n % crowdCount].push((n / count) * rampSeconds * 1000);
  for (const list of delays) crowds.push(crowd(server, list.length, deflate, list));
  try {
    const atMenu = () => crowds.reduce((sum, c) => sum + c.atMenu, 0);
    const reached = await h.waitFor(() => atMenu() === count, kReachSeconds + rampSeconds);
    const cpuBefore = cpuSeconds(server.pid);
    const start = Date.now() + 100;
    const end = start + typingSeconds * 1000;
    for (const c of crowds) c.child.send({type: {start, end}});
    await sleep(end - Date.now());
    const cpuShare = (cpuSeconds(server.pid) - cpuBefore) / ((Date.now() - start) / 1000);
    const busyRss = rssKiB(server.pid);
    const results = await Promise.all(crowds.map((c) => c.result));
    for (const line of results.flatMap((r) => r.frozenLines).slice(0, 10))
      console.log(`${server.name}: frozen visitor ${line}`);
    const failed = results.find((r) => r.error);
    const stuck = results.reduce((sum, r) => sum + r.stuck, 0);
    return {
      reached,
      stuck,
      served: count - stuck,
      frozen: results.reduce((sum, r) => sum + r.frozen, 0),
      echoes: results.flatMap((r) => r.echoes),
      longestWait: Math.max(...results.map((r) => r.longestWait)),
      firstOutput: results.flatMap((r) => r.firstOutput),
      idleRss,
      busyRss,
      cpuShare,
      extensions: results[0].extensions,
      error: failed ? failed.error : null,
    };
  } finally {
    for (const c of crowds) {
      if (c.child.connected) c.child.send({close: true});
    }
    await Promise.race([Promise.all(crowds.map((c) => c.exited)), sleep(10000)]);
    for (const c of crowds) c.child.kill();
  }
}

function ttydPath() {
  const named = process.env.QEL_BENCH_TTYD;
  if (!named) return null;
  try {
    fs.accessSync(named, fs.constants.X_OK);
  } catch (error) {
    throw new Error(`QEL_BENCH_TTYD=${named} is not an executable: ${error.message}`, {cause: error});
  }
  return named;
}

function table(count, results) {
  const ms = (value) => `${value.toFixed(2)} ms`;
  const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
  const kib = (value) => `${value.toFixed(1)} KiB`;
  const share = (value) => `${(value * 100).toFixed(1)} %`;
  const fineShare = (value) => `${(value * 100).toFixed(4)} %`;
  const perServed = (total) => (r) => (r.served > 0 ? total(r) / r.served : NaN);
  // Each row: its label, the figure of a pooled result, and how it is written (given the result
  // too, for the served visitors of each round).
  const rows = [
    [`visitors served (at the menu) of ${count}, each round`, (r) => r.served,
     (_, r) => r.servedRounds.join('/')],
    [`key to echo p50, the visitors served`, (r) => percentile(r.echoes, 50), ms],
    [`key to echo p99, the visitors served`, (r) => percentile(r.echoes, 99), ms],
    ['server RSS idle', (r) => r.idleRss, mib],
    [`server RSS with the visitors`, (r) => r.busyRss, mib],
    ['  per visitor served (less idle)', perServed((r) => r.busyRss - r.idleRss), kib],
    [`server CPU while they type (of a core)`, (r) => r.cpuShare, share],
    ['  per visitor served', perServed((r) => r.cpuShare), fineShare],
    [`first output p50, of those that got one`, (r) => percentile(r.firstOutput, 50), ms],
    [`first output p99, of those that got one`, (r) => percentile(r.firstOutput, 99), ms],
    ['visitors that got a first output', (r) => r.firstOutput.length, String],
    ['longest wait for an echo', (r) => r.longestWait, ms],
    ['frozen sessions (10 s without progress)', (r) => r.frozen, String],
  ];
  const names = results.map((r) => r.name);
  const header = ['figure', ...names];
  if (results.length === 2) header.push(`${names[0]}/${names[1]}`);
  const lines = [header];
  for (const [label, pick, form] of rows) {
    const values = results.map(pick);
    const line = [label, ...values.map((value, i) => form(value, results[i]))];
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
// summed, the visitors served and memory and CPU as the median round has them (the served of
// every round kept for the table). First outputs are pooled over the rounds, so their count is
// the rounds' sum.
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
    served: median((r) => r.served),
    servedRounds: rounds.map((r) => r.served),
  };
}

function parseArguments(args) {
  const flags = {deflate: true, rounds: 1, rampSeconds: 0};
  const positional = [];
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === '--no-deflate')
      flags.deflate = false;
    else if (args[i] === '--rounds')
      flags.rounds = Number(args[++i]);
    else if (args[i] === '--ramp')
      flags.rampSeconds = Number(args[++i]);
    else
      positional.push(args[i]);
  }
  flags.count = Number(positional[0] || 100);
  flags.typingSeconds = Number(positional[1] || 20);
  const valid = Number.isInteger(flags.count) && flags.count >= 1 && flags.count <= 4000 &&
      flags.typingSeconds > 0 && Number.isInteger(flags.rounds) && flags.rounds >= 1 &&
      flags.rampSeconds >= 0 && positional.length <= 2;
  return valid ? flags : null;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  if (!options) {
    console.error(
        'usage: bench_versus_ttyd.js [VISITORS 1-4000] [TYPING_SECONDS] [--rounds R] [--ramp S] [--no-deflate]');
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
  const arriving = options.rampSeconds > 0 ? `over ${options.rampSeconds} s` : 'at once';
  console.log(
      `${count} visitors ${arriving} on each, ${typingSeconds} s of Down/Up at 10 keys a ` +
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
        console.log(`${name}, round ${round + 1}: ${result.served} of ${count} visitors served, ${
            result.echoes.length} echoes, ${result.stuck} visitors short of the menu, extensions ${
            result.extensions}${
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
