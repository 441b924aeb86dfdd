// Honest visitors beside the attacks: three sessions from 127.0.0.1 that reach the menu before the
// first and press Down and Up ten times a second while each runs, keeping the time from each key
// to its echo. What they measured is each attack's cost to everyone else.
'use strict';

const {Visitor, kProtocols, percentile, sleep} = require('../web/testing/bench_visitor');

const kCount = 3;
const kReadyMs = 20000;  // to reach the menu before the attack
const kStepMs = 5;

class HonestVisitors {
  // Connects them and waits until each is at the menu; `ready` is false when some never got there
  // (a door already unwell), and the attack then runs without them.
  async start(port) {
    this.visitors = Array.from(
        {length: kCount},
        () => new Visitor(port, kProtocols.ours, false, {localAddress: '127.0.0.1'}));
    this.stepping = setInterval(() => {
      const now = performance.now();
      for (const v of this.visitors) v.step(now);
    }, kStepMs);
    const until = performance.now() + kReadyMs;
    while (performance.now() < until && !this.visitors.every((v) => v.phase === 'menu'))
      await sleep(50);
    this.ready = this.visitors.every((v) => v.phase === 'menu');
    return this.ready;
  }

  // Types until STOPPED resolves, the figures counted afresh; resolves once the last key has had
  // its time for an echo.
  async typeUntil(stopped) {
    if (!this.ready) return;
    for (const v of this.visitors) {
      v.echoes = [];
      v.longestWaitMs = 0;
    }
    let done = false;
    stopped.then(() => (done = true));
    const typing = this.visitors.map(async (v) => {
      while (!done && v.socket.readyState === v.socket.OPEN) {
        const start = performance.now();
        await v.type(start, start + 1000);
      }
    });
    await Promise.all(typing);
    await sleep(500);
  }

  // "honest visitors: 1,234 keys, echo p50 1.2 ms, p99 3.4 ms, max 9.9 ms", or why none.
  describe() {
    if (!this.ready) return 'honest visitors: not all at the menu before the attacks';
    const echoes = this.visitors.flatMap((v) => v.echoes);
    const longest = Math.max(...this.visitors.map((v) => v.longestWaitMs));
    const lost = this.visitors.filter((v) => v.socket.readyState !== v.socket.OPEN).length;
    return `honest visitors: ${echoes.length} keys, echo p50 ${
        percentile(echoes, 50).toFixed(1)} ms, p99 ${percentile(echoes, 99).toFixed(1)} ms, max ${
        longest.toFixed(1)} ms${lost ? `, ${lost} dropped` : ''}`;
  }

  p99() { return percentile(this.visitors.flatMap((v) => v.echoes), 99); }

  stop() {
    clearInterval(this.stepping);
    for (const v of this.visitors) v.socket.terminate();
  }
}

module.exports = {HonestVisitors};
