// Benchmark of the web page's load: the bytes on the wire for a first visit and for a reload
// (until the title is on the screen), and the time to the title on a slow link (Slow 3G: 2 s
// latency, 400 kbit/s each way, as chromium's network emulation gives it), in Debian's chromium.
// Bytes: every HTTP answer's encoded length (headers and body, as chromium counts it) and the
// WebSocket's handshake answer and frames received. Usage: node bench/bench_page_load.js
'use strict';

const h = require('../door/web/testing/harness');

const kSlow3G = {offline: false, latency: 2000, downloadThroughput: 50000, uploadThroughput: 50000};

// Loads URL (or reloads) in PAGE and resolves with {bytes, requests, ms} once the title shows.
async function load(page, cdp, url) {
  let http = 0;
  let session = 0;
  let requests = 0;
  const answer = ({encodedDataLength}) => {
    http += encodedDataLength;
    ++requests;
  };
  const frame = ({response}) =>
    (session += 2 + Buffer.from(response.payloadData, 'base64').length);
  const handshake = ({response}) => (session += (response.headersText || '').length || 200);
  cdp.on('Network.loadingFinished', answer);
  cdp.on('Network.webSocketFrameReceived', frame);
  cdp.on('Network.webSocketHandshakeResponseReceived', handshake);
  const begun = Date.now();
  await (url ? page.goto(url) : page.reload());
  await h.waitForScreen(page, ['press any key...'], 120, 'the title');
  const ms = Date.now() - begun;
  cdp.off('Network.loadingFinished', answer);
  cdp.off('Network.webSocketFrameReceived', frame);
  cdp.off('Network.webSocketHandshakeResponseReceived', handshake);
  return {bytes: http + session, http, session, requests, ms};
}

async function main() {
  const door = await h.startDoor();
  const browser = await h.launchBrowser();
  try {
    const context = await browser.newContext({viewport: {width: 1100, height: 800}});
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    const first = await load(page, cdp, door.url);
    const kib = (n) => `${(n / 1024).toFixed(1)} KiB`;
    const report = (what, r) => console.log(`${what} ${kib(r.bytes)}: ${kib(r.http)} in ${
        r.requests} answers, ${kib(r.session)} of the session; the title after ${r.ms} ms`);
    report('first visit:', first);
    report('reload:     ', await load(page, cdp, null));
    await context.close();

    const slowContext = await browser.newContext({viewport: {width: 1100, height: 800}});
    const slow = await slowContext.newPage();
    const slowCdp = await slowContext.newCDPSession(slow);
    await slowCdp.send('Network.enable');
    await slowCdp.send('Network.emulateNetworkConditions', kSlow3G);
    const slowFirst = await load(slow, slowCdp, door.url);
    console.log(`Slow 3G, first visit: the title after ${(slowFirst.ms / 1000).toFixed(1)} s`);
    const slowAgain = await load(slow, slowCdp, null);
    console.log(`Slow 3G, reload:      the title after ${(slowAgain.ms / 1000).toFixed(1)} s`);
    await slowContext.close();
  } finally {
    await browser.close();
    await door.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
