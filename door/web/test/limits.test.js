// The door at its limits: a visitor beyond the runner's maximum, a connection that stops
// reading, requests that do not come from the door's own page, a stop with a visitor inside.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test} = require('node:test');
const WebSocket = require('ws');
const h = require('../testing/harness');

function sessionUrl(door) { return `ws://127.0.0.1:${door.port}/session`; }

// Resolves with the close code once SOCKET has closed, or null after SECONDS.
function closed(socket, seconds) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), seconds * 1000);
    socket.on('close', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

async function refusalBeyondMaximum(t) {
  const {door, browser} = await h.openDoor(t, {runnerArgs: ['--max-sessions', '1']});
  const first = await browser.newPage();
  await first.goto(door.url);
  await h.waitForScreen(first, ['press any key...'], 30, 'the first visitor');

  const second = await browser.newPage();
  await second.goto(door.url);
  assert.ok(
      await h.waitFor(
          async () => /session has ended/.test(await second.textContent('#status')), 20),
      'the second visitor\'s session did not end');
  const rows = (await h.screenRows(second)).filter((row) => row.trim() !== '');
  assert.equal(rows.length, 1, `the refusal, one line:\n${rows.join('\n')}`);
  assert.match(rows[0], /^qel: all 1 places are taken just now/);

  // The first visitor is still served; once it has gone, a new visitor gets in.
  await first.keyboard.press('Enter');
  await h.waitForScreen(first, ['main menu'], 30, 'the first visitor\'s menu');
  await first.close();
  assert.ok(await h.waitFor(() => h.descendants(door.pid).length === 0, 20));
  const third = await browser.newPage();
  await third.goto(door.url);
  await h.waitForScreen(third, ['press any key...'], 30, 'a visitor after the first left');
  assert.deepEqual(fs.readdirSync(door.spool).filter((name) => name.endsWith('.app')), []);
}

// A client that stops reading right after it connects: it neither takes output nor answers
// pings. A page at the same time must be served as usual, and the stalled connection is taken
// as lost after two ping intervals and hung up.
async function stalledConnection(t) {
  const {door, browser} = await h.openDoor(t, {env: {QEL_WEB_PING_SECONDS: '2'}});
  const stalled = new WebSocket(sessionUrl(door));
  await new Promise((resolve, reject) => {
    stalled.on('open', resolve);
    stalled.on('error', reject);
  });
  stalled.send('\r');  // on to the menu: more output for nobody to read
  stalled.pause();
  const stalledClosed = closed(stalled, 30);

  const page = await browser.newPage();
  await page.goto(door.url);
  await h.waitForScreen(page, ['press any key...'], 30, 'the page beside a stalled connection');
  await page.keyboard.press('Enter');
  await h.waitForScreen(page, ['main menu'], 30, 'the page\'s menu');
  stalled.resume();  // lets the close be seen; the door has dropped the connection by now
  assert.notEqual(await stalledClosed, null, 'the stalled connection was not dropped');
  const programs = () => h.descendants(door.pid).filter((p) => p.command === 'qel.exe');
  assert.ok(
      await h.waitFor(() => programs().length === 1, 20),
      `the stalled session's qel.exe is left: ${JSON.stringify(h.descendants(door.pid))}`);

  // The page, which answers every ping, is still connected after several intervals.
  await new Promise((resolve) => setTimeout(resolve, 5000));
  assert.equal(await page.textContent('#status'), 'connected');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Escape');
  await h.waitForScreen(page, ['Coded by Vexon of ZelvoranthiquE'], 30, 'the page\'s exit');
  assert.ok(await h.waitFor(() => h.descendants(door.pid).length === 0, 20));
  assert.deepEqual(h.sessionDirectories(door.state), []);
}

// The HTTP status an upgrade to URL gets, or 'open' if it is taken.
function upgradeStatus(url, options) {
  return new Promise((resolve) => {
    const socket = new WebSocket(url, options);
    socket.on('unexpected-response', (request, response) => {
      request.destroy();
      resolve(response.statusCode);
    });
    socket.on('open', () => {
      socket.terminate();
      resolve('open');
    });
    socket.on('error', () => {});  // the refusal also ends the socket with an error
  });
}

// Upgrades from a foreign page's origin, under a foreign host name (a rebound DNS name) or to
// another path are refused before any session starts; only the page's own files are served.
async function foreignRequests(t) {
  const door = await h.startDoor();
  t.after(() => door.stop());
  const other = `ws://127.0.0.1:${door.port}/other`;
  const attempts = [
    [sessionUrl(door), {origin: 'http://evil.example'}, 403],
    [sessionUrl(door), {headers: {Host: `rebound.example:${door.port}`}}, 403],
    [sessionUrl(door), {origin: `http://127.0.0.1:${door.port + 1}`}, 403],
    [other, {origin: `http://127.0.0.1:${door.port}`}, 404],
  ];
  for (const [url, options, status] of attempts) {
    assert.equal(await upgradeStatus(url, options), status, JSON.stringify(options));
  }
  const files =
      [['/', 200], ['/font.ttf', 200], ['/serve', 404], ['/server/main.cpp', 404], ['/node_modules/ws/package.json', 404]];
  for (const [path, status] of files) {
    assert.equal((await fetch(`${door.url.slice(0, -1)}${path}`)).status, status, path);
  }
  assert.equal(h.descendants(door.pid).length, 0);
}

// A door stopped with a visitor inside hangs the session up, closes the connection as going
// away (the page tells this from an end the visitor chose) and exits 0 with no process left.
async function stopWithAVisitor(t) {
  const door = await h.startDoor();
  t.after(() => door.stop());
  const visitor = new WebSocket(sessionUrl(door));
  await new Promise((resolve, reject) => {
    visitor.once('message', resolve);  // the session's first output: the runner is there
    visitor.on('error', reject);
  });
  const children = h.descendants(door.pid).map((p) => p.pid);
  assert.ok(children.length > 0);
  const visitorClosed = closed(visitor, 30);
  assert.deepEqual(await door.stop(), {code: 0, signal: null});
  assert.equal(await visitorClosed, 1001);
  const left = children.filter((pid) => fs.existsSync(`/proc/${pid}`));
  assert.deepEqual(left, [], 'processes of the session left');
}

test(
    'a visitor beyond the runner\'s maximum sees its refusal line in the page', {timeout: 120000},
    refusalBeyondMaximum);
test(
    'a stalled connection holds up no one and is hung up as lost', {timeout: 120000},
    stalledConnection);
test('only the door\'s own page may open a session', {timeout: 30000}, foreignRequests);
test(
    'a door stopped with a visitor inside hangs up and leaves nothing', {timeout: 60000},
    stopWithAVisitor);
