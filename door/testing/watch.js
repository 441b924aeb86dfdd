// A process watched while an attack runs: its resident memory and open descriptors sampled every
// 100 ms, kept as the figure before, the peak and the latest. A process this user cannot read
// (another user's door) gives no figures, and the attacks say so instead of judging by them.
'use strict';

const {rssKiB, descriptorCount} = require('../web/testing/process_figures');

class Watch {
  // PIDS: a function giving the processes to watch now (their memory and descriptors are
  // summed), called at each sample, so that processes started meanwhile count too.
  constructor(pids) {
    this.pids = pids;
    this.before = this.sample();
    this.peak = {...this.before};
    this.latest = {...this.before};
    this.timer = setInterval(() => this.take(), 100);
  }

  sample() {
    let rss = 0;
    let fds = 0;
    for (const pid of this.pids()) {
      rss += rssKiB(pid);
      fds += descriptorCount(pid);
    }
    return {rss, fds};
  }

  take() {
    this.latest = this.sample();
    this.peak.rss = Math.max(this.peak.rss, this.latest.rss);
    this.peak.fds = Math.max(this.peak.fds, this.latest.fds);
  }

  stop() {
    clearInterval(this.timer);
    this.take();
  }

  // Whether anything was read at all.
  measured() { return this.peak.rss > 0; }

  growthMiB() { return (this.peak.rss - this.before.rss) / 1024; }

  // "memory 55 -> 61 MiB (now 58), descriptors 23 -> 40", or a note that nothing could be read.
  describe() {
    if (!this.measured()) return 'no figures (the process is not this user\'s)';
    const mib = (kib) => (kib / 1024).toFixed(0);
    return `memory ${mib(this.before.rss)} -> ${mib(this.peak.rss)} MiB (now ${
        mib(this.latest.rss)}), descriptors ${this.before.fds} -> ${this.peak.fds}`;
  }
}

module.exports = {Watch};
