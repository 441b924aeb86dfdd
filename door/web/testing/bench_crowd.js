// A share of bench_versus_ttyd.js's visitors, in a process of its own, so that thousands of
// visitors are not timed by one busy event loop. Driven by messages from the benchmark:
//   {start: {port, protocol, count, deflate, delays}}  connect COUNT visitors, the Nth after
//                                                     delays[N] ms
//   {type: {start, end}}                        type from START to END (ms since the epoch)
//   {close: true}                               hang up and exit
// and answering with {menu: N} (visitors at the menu so far) and, after typing, {result}.
'use strict';

const {Visitor, kProtocols, sleep} = require('./bench_visitor');

let visitors = [];
let stepper = null;
let atMenu = -1;

function epochToLocal(epochMs) { return epochMs - performance.timeOrigin; }

async function start({port, protocol, count, deflate, delays}) {
  stepper = setInterval(() => {
    const now = performance.now();
    for (const v of visitors) v.step(now);
    const menu = visitors.filter((v) => v.phase === 'menu').length;
    if (menu !== atMenu) {
      atMenu = menu;
      process.send({menu});
    }
  }, 5);
  const begun = performance.now();
  for (let n = 0; n < count; ++n) {
    const wait = begun + delays[n] - performance.now();
    if (wait > 0) await sleep(wait);
    visitors.push(new Visitor(port, kProtocols[protocol], deflate));
  }
}

async function type({start: startEpoch, end: endEpoch}) {
  const typists = visitors.filter((v) => v.phase === 'menu');
  for (const v of typists) v.phase = 'typing';
  const begin = epochToLocal(startEpoch);
  const end = epochToLocal(endEpoch);
  await Promise.all(typists.map((v) => v.type(begin + Math.random() * 100, end)));
  await sleep(500);  // the last keys' echoes
  for (const v of typists) {
    v.step(performance.now());
    v.phase = 'done';
  }
  const frozen = visitors.filter((v) => v.frozen());
  const failed = visitors.find((v) => v.error);
  process.send({
    result: {
      stuck: visitors.filter((v) => v.phase !== 'done').length,
      frozen: frozen.length,
      frozenLines: frozen.slice(0, 10).map((v) => v.describe()),
      echoes: visitors.flatMap((v) => v.echoes),
      longestWait: Math.max(0, ...visitors.map((v) => v.longestWaitMs)),
      firstOutput: visitors.filter((v) => v.firstOutput !== undefined)
                       .map((v) => v.firstOutput - v.connecting),
      extensions: visitors.length > 0 ? visitors[0].socket.extensions || 'none' : 'none',
      error: failed ? failed.error : null,
    }
  });
}

async function close() {
  clearInterval(stepper);
  for (const v of visitors) v.socket.close();
  await Promise.race([Promise.all(visitors.map((v) => v.closed)), sleep(5000)]);
  process.exit(0);
}

process.on('message', (message) => {
  if (message.start) start(message.start);
  if (message.type) type(message.type);
  if (message.close) close();
});
process.on('disconnect', () => process.exit(0));
