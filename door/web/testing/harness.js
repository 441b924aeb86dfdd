// What the web door's tests share: a door started on a free loopback port with its own spool and
// state directories, Debian's chromium driven by playwright-core, the page's terminal rows read
// through xterm.js's buffer, the processes a door has running, and the typed-application fixtures.
'use strict';

const assert = require('node:assert/strict');
const {spawn} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {descendants} = require('./process_figures');

const kHere = path.resolve(__dirname, '..');
const kRepo = path.resolve(kHere, '..', '..');

if (!fs.existsSync(path.join(kHere, 'node_modules', 'playwright-core'))) {
  throw new Error(
      'the web door\'s npm packages are missing: run door/web/setup (scripts/deps.sh does)');
}

// Flags for a browser on a machine without a network: without the background-networking ones
// chromium keeps trying to reach outside hosts. playwright adds --headless and --no-sandbox.
const kBrowserFlags = [
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // not in this directory
    }
  }
  return null;
}

// chromium from QEL_WEB_CHROMIUM or PATH; never a browser download.
async function launchBrowser() {
  const {chromium} = require('playwright-core');
  const executablePath = process.env.QEL_WEB_CHROMIUM || findOnPath('chromium');
  assert.ok(executablePath, 'chromium is not on PATH (scripts/deps.sh installs it)');
  return chromium.launch({executablePath, args: kBrowserFlags, headless: true});
}

function temporaryDirectory(what) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `qel-web-${what}-`));
}

// Starts `serve 0 SPOOL --state STATE [runnerArgs]` and resolves once it listens. The door's
// output is kept for failure messages (door.log()).
async function startDoor({runnerArgs = [], env = {}} = {}) {
  const spool = temporaryDirectory('spool');
  const state = temporaryDirectory('state');
  const child = spawn(path.join(kHere, 'serve'), ['0', spool, '--state', state, ...runnerArgs], {
    env: {...process.env, ...env},
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const exited =
      new Promise((resolve) => child.on('exit', (code, signal) => resolve({code, signal})));
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the door did not start:\n${output}`)), 15000);
    const take = (data) => {
      output += data;
      const listening = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(output);
      if (listening) {
        clearTimeout(timer);
        resolve(Number(listening[1]));
      }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    exited.then(() => reject(new Error(`the door ended at start:\n${output}`)));
  });
  return {
    pid: child.pid,
    port,
    url: `http://127.0.0.1:${port}/`,
    spool,
    state,
    log: () => output,
    // SIGTERM hangs every session up; the door exits once their runners are gone. The spool
    // and state directories go with it.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 40000);
      const result = await exited;
      clearTimeout(timer);
      fs.rmSync(spool, {recursive: true, force: true});
      fs.rmSync(state, {recursive: true, force: true});
      return result;
    },
  };
}

// A door and a browser for one test, both closed when the test ends (the browser first, so that
// its tabs hang up before the door stops).
async function openDoor(t, options) {
  const door = await startDoor(options);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await door.stop();
  });
  return {door, browser};
}

// Waits (polling every 100 ms, at most SECONDS) until check() is true; false if it never is.
async function waitFor(check, seconds) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    if (await check()) return true;
    if (Date.now() > deadline) return false;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The page's 80x25 terminal as 25 strings, read from xterm.js's buffer.
async function screenRows(page) {
  return page.evaluate(() => {
    const buffer = window.term.buffer.active;
    const rows = [];
    for (let y = 0; y < window.term.rows; ++y)
      rows.push(buffer.getLine(buffer.viewportY + y).translateToString(true));
    return rows;
  });
}

// Waits until every text is somewhere on the page's terminal; fails with the screen if not.
async function waitForScreen(page, texts, seconds, what) {
  let rows = [];
  const shown = await waitFor(async () => {
    rows = await screenRows(page);
    return texts.every((text) => rows.some((row) => row.includes(text)));
  }, seconds);
  assert.ok(
      shown,
      `${what}: ${JSON.stringify(texts)} not on the screen after ${seconds} s:\n|${
          rows.join('\n|')}`);
}

// Waits until the terminal looks the same in two pictures 0.6 s apart: fades, typing animations
// and keys still queued are done. At most 60 s.
async function settle(page) {
  let before = null;
  for (let round = 0; round < 100; ++round) {
    await new Promise((resolve) => setTimeout(resolve, 600));
    const now = await page.locator('#screen').screenshot();
    if (before && now.equals(before)) return;
    before = now;
  }
  throw new Error('the screen did not settle');
}

// Waits until the page's status line says the session has ended, and returns the line.
async function endOfSession(page, seconds) {
  const ended = await waitFor(async () => /ended/.test(await page.textContent('#status')), seconds);
  assert.ok(ended, `no end in the status line: ${await page.textContent('#status')}`);
  return page.textContent('#status');
}

// An application file as the e2e fixtures hold it: UTF-8 text with LF ends, read back into the
// file's code page 437 bytes with CR LF ends. The few CP437 characters such a file holds have a
// table here; any other non-ASCII character in a fixture is an error.
const kFixtureCp437 = new Map([
  ['\u00b7', 0xfa],
  ['\u2584', 0xdc],
  ['\u2588', 0xdb],
  ['\u2580', 0xdf],
  ['\u25a0', 0xfe],
  ['\u00e9', 0x82],
  ['\u00fc', 0x81],
]);

function applicationFixture(name) {
  const text = fs.readFileSync(path.join(kRepo, 'tests', 'e2e', 'fixtures', name), 'utf8');
  const bytes = [];
  for (const character of text) {
    if (character === '\n') {
      bytes.push(0x0d, 0x0a);
    } else if (character.codePointAt(0) < 0x80) {
      bytes.push(character.codePointAt(0));
    } else {
      assert.ok(kFixtureCp437.has(character), `${name}: no CP437 byte for ${character}`);
      bytes.push(kFixtureCp437.get(character));
    }
  }
  return Buffer.from(bytes);
}

// The spool's application file whose name ends in -qel-TAG.app (the runner prefixes time and
// session), or null.
function spooledApplication(spool, tag) {
  const names = fs.readdirSync(spool).filter((name) => name.endsWith(`-qel-${tag}.app`));
  assert.ok(names.length <= 1, `more than one qel-${tag}.app in the spool: ${names}`);
  return names.length === 1 ? path.join(spool, names[0]) : null;
}

// The first line where two files differ, for readable failures; '' when they agree.
function firstDifference(actual, expected) {
  if (actual.equals(expected)) return '';
  const a = actual.toString('latin1').split('\n');
  const e = expected.toString('latin1').split('\n');
  for (let line = 0;; ++line) {
    if (a[line] !== e[line])
      return `line ${line + 1}:\n  got  ${JSON.stringify(a[line])}\n  want ${
          JSON.stringify(e[line])}`;
  }
}

// The session directories still under the runner's state directory STATE.
function sessionDirectories(state) {
  const sessions = path.join(state, 'sessions');
  return fs.existsSync(sessions) ? fs.readdirSync(sessions) : [];
}

module.exports = {
  launchBrowser,
  startDoor,
  openDoor,
  descendants,
  waitFor,
  screenRows,
  waitForScreen,
  settle,
  endOfSession,
  applicationFixture,
  spooledApplication,
  firstDifference,
  sessionDirectories,
};
