// Honest visitors beside the attacks: three sessions from 127.0.0.1 that reach the menu before the
// first and press Down and Up ten times a second while each runs, keeping the time from each key
// to its echo. They live in a process of their own, so that what they measure is the door's
// delay and never the attack client's own (thousands of sockets opened or closed at once).
'use strict';

const {fork} = require('node:child_process');
const {Visitor, kProtocols, percentile, sleep} = require('../web/testing/bench_visitor');

const kCount = 3;
const kReadyMs = 20000;  // to reach the menu before the attacks
const kStepMs = 5;

// The parent's side: start() forks the visitors' process, typeUntil() has them type while an
// attack runs, describe() gives what they measured.
class HonestVisitors {
  async start(port) {
    this.child = fork(__filename, ['--visitors', String(port)], {stdio: ['ignore', 'inherit', 'inherit', 'ipc']});
    this.child.on('error', () => {});
    this.ready = await this.reply();
    return this.ready;
  }

  // The child's next message, or false once it has gone.
  reply() {
    return new Promise((resolve) => {
      const gone = () => resolve(false);
      this.child.once('exit', gone);
      this.child.once('message', (message) => {
        this.child.off('exit', gone);
        resolve(message);
      });
    });
  }

  // Types until STOPPED resolves, the figures counted afresh.
  async typeUntil(stopped) {
    this.figures = null;
    if (!this.ready) return;
    const answered = this.reply();
    this.child.send('type');
    await stopped;
    this.child.send('stop');
    this.figures = await answered;
  }

  // "honest visitors: 1,234 keys, echo p50 1.2 ms, p99 3.4 ms, max 9.9 ms", or why none.
  describe() {
    if (!this.ready) return 'honest visitors: not all at the menu before the attacks';
    const f = this.figures;
    if (!f) return 'honest visitors: no figures (their process has gone)';
    return `honest visitors: ${f.keys} keys, echo p50 ${f.p50.toFixed(1)} ms, p99 ${
        f.p99.toFixed(1)} ms, max ${f.max.toFixed(1)} ms${f.lost ? `, ${f.lost} dropped` : ''}`;
  }

  stop() {
    if (this.child && this.child.connected) this.child.send('quit');
  }
}

// The visitors' process: reports true once all are at the menu (false after kReadyMs), then on
// 'type' types until 'stop' and reports the figures; 'quit' ends it.
async function visitorsProcess(port) {
  const visitors = Array.from(
      {length: kCount}, () => new Visitor(port, kProtocols.ours, false, {localAddress: '127.0.0.1'}));
  setInterval(() => {
    const now = performance.now();
    for (const v of visitors) v.step(now);
  }, kStepMs);
  const until = performance.now() + kReadyMs;
  while (performance.now() < until && !visitors.every((v) => v.phase === 'menu')) await sleep(50);
  process.send(visitors.every((v) => v.phase === 'menu'));
  let typing = false;
  process.on('message', async (message) => {
    if (message === 'quit') process.exit(0);
    if (message === 'stop') typing = false;
    if (message !== 'type') return;
    for (const v of visitors) {
      v.echoes = [];
      v.longestWaitMs = 0;
    }
    typing = true;
    await Promise.all(visitors.map(async (v) => {
      while (typing && v.socket.readyState === v.socket.OPEN) {
        const start = performance.now();
        await v.type(start, start + 200);
      }
    }));
    await sleep(500);  // the last keys' time for an echo
    const echoes = visitors.flatMap((v) => v.echoes);
    process.send({
      keys: echoes.length,
      p50: percentile(echoes, 50),
      p99: percentile(echoes, 99),
      max: Math.max(...visitors.map((v) => v.longestWaitMs)),
      lost: visitors.filter((v) => v.socket.readyState !== v.socket.OPEN).length,
    });
  });
  process.on('disconnect', () => process.exit(0));
}

if (require.main === module && process.argv[2] === '--visitors') visitorsProcess(Number(process.argv[3]));

module.exports = {HonestVisitors};
