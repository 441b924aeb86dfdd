// A screen reader for the web door's tests: orca on a virtual X display of its own (Xvfb), with a
// private D-Bus session and accessibility bus, speaking through speech-dispatcher (espeak-ng).
// What it said is read from its debug log, one utterance per "SPEECH OUTPUT" line. Everything it
// starts lives in one temporary directory and ends with stop().
'use strict';

const {spawn, execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const kPieces = {
  orca: '/usr/bin/orca',
  Xvfb: '/usr/bin/Xvfb',
  'dbus-daemon': '/usr/bin/dbus-daemon',
  'at-spi-bus-launcher': '/usr/libexec/at-spi-bus-launcher',
  'speech-dispatcher': '/usr/bin/speech-dispatcher',
  'espeak-ng': '/usr/bin/espeak-ng',
};

// The first piece that is missing, or null when the screen reader can run here.
function missingPiece() {
  for (const [name, file] of Object.entries(kPieces)) {
    if (!fs.existsSync(file)) return name;
  }
  try {
    execFileSync('/usr/bin/python3', ['-c', 'import speechd'], {stdio: 'ignore'});
  } catch {
    return 'python3-speechd';
  }
  return null;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves with the first line a child prints on stdout.
function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`${what} did not start`)), 15000);
    child.stdout.on('data', (data) => {
      text += data;
      const end = text.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        resolve(text.slice(0, end).trim());
      }
    });
    child.on('exit', () => reject(new Error(`${what} ended at start`)));
  });
}

// The utterances of orca's debug log, in order.
function utterances(logFile) {
  let text;
  try {
    text = fs.readFileSync(logFile, 'utf8');
  } catch {
    return [];
  }
  const said = [];
  // SPEECH OUTPUT: 'what was said, over lines'{'established': ...}: quotes inside are not escaped.
  const kSpeech = /SPEECH OUTPUT: '([\s\S]*?)'\{/g;
  for (let match; (match = kSpeech.exec(text));) said.push(match[1]);
  return said;
}

async function startScreenReader() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-web-orca-'));
  const home = path.join(dir, 'home');
  const runtime = path.join(dir, 'run');
  fs.mkdirSync(home);
  fs.mkdirSync(runtime, {mode: 0o700});
  const children = [];
  const start = (command, args, env) => {
    const child = spawn(command, args, {env, stdio: ['ignore', 'pipe', 'pipe']});
    child.output = '';
    const keep = (data) => (child.output = (child.output + data).slice(-2000));
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    children.push(child);
    return child;
  };
  const stop = async () => {
    for (const child of children.reverse()) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    }
    await sleep(300);
    for (const child of children) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
    // QEL_KEEP_ORCA_LOG=FILE keeps orca's debug log for a look at what it did.
    if (process.env.QEL_KEEP_ORCA_LOG)
      fs.copyFileSync(path.join(dir, 'orca.log'), process.env.QEL_KEEP_ORCA_LOG);
    fs.rmSync(dir, {recursive: true, force: true});
  };
  try {
    const xvfb = start(
        kPieces.Xvfb, ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
        process.env);
    const display = `:${await firstLine(xvfb, 'Xvfb')}`;
    const bus = start(
        kPieces['dbus-daemon'],
        ['--session', '--nofork', '--print-address=1', `--address=unix:path=${dir}/bus`],
        process.env);
    const address = await firstLine(bus, 'dbus-daemon');
    const env = {
      ...process.env,
      HOME: home,
      XDG_RUNTIME_DIR: runtime,
      XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local', 'share'),
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: address,
      GTK_MODULES: 'gail:atk-bridge',
      GNOME_ACCESSIBILITY: '1',
      ACCESSIBILITY_ENABLED: '1',
      NO_AT_BRIDGE: '0',
    };
    // speech-dispatcher of this run (not one spawned on demand, which would outlive it), its
    // audio to libao's null driver: the machine may have no sound device.
    const speechConfig = path.join(env.XDG_CONFIG_HOME, 'speech-dispatcher');
    fs.mkdirSync(speechConfig, {recursive: true});
    fs.writeFileSync(
        path.join(speechConfig, 'speechd.conf'),
        'AudioOutputMethod "libao"\n' +
            'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n' +
            'DefaultModule espeak-ng\n');
    fs.writeFileSync(path.join(home, '.libao'), 'default_driver=null\n');
    fs.mkdirSync(path.join(runtime, 'speech-dispatcher'));
    const socket = path.join(runtime, 'speech-dispatcher', 'speechd.sock');
    start(
        kPieces['speech-dispatcher'],
        [
          '--run-single', '--timeout', '0', '--communication-method', 'unix_socket',
          '--socket-path', socket, '--pid-file', path.join(dir, 'speechd.pid')
        ],
        env);
    start(kPieces['at-spi-bus-launcher'], ['--launch-immediately'], env);
    const listening = Date.now() + 10000;
    while (!fs.existsSync(socket)) {
      if (Date.now() > listening) throw new Error('speech-dispatcher never listened');
      await sleep(100);
    }
    const logFile = path.join(dir, 'orca.log');
    const orca = start(kPieces.orca, ['--debug-file', logFile, '-u', path.join(home, 'orca')], env);
    const ready = Date.now() + 20000;
    while (!utterances(logFile).some((said) => /Screen reader on/.test(said))) {
      if (Date.now() > ready || orca.exitCode !== null) {
        throw new Error(
            `orca never said it is on (orca will not start while another of this user runs):\n${
                orca.output}`);
      }
      await sleep(200);
    }
    const said = () => utterances(logFile);
    // Waits until orca has said nothing new for two seconds (at most SECONDS).
    const quiet = async (seconds) => {
      const end = Date.now() + seconds * 1000;
      let count = -1;
      while (said().length !== count && Date.now() < end) {
        count = said().length;
        await sleep(2000);
      }
    };
    return {env, said, quiet, stop};
  } catch (error) {
    await stop();
    throw error;
  }
}

// Folds what is compared to letters and digits: orca and the page may differ in spacing and
// punctuation, never in words.
const folded = (text) => text.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, '');

// The lines (non-empty after folding) that are not heard in order: each line must be found in
// what was said after where the previous one was found.
function linesNotHeard(lines, said) {
  const heard = folded(said.join(' '));
  const missed = [];
  let at = 0;
  for (const line of lines) {
    const want = folded(line);
    if (want === '') continue;
    const found = heard.indexOf(want, at);
    if (found < 0) {
      missed.push(line);
    } else {
      at = found + want.length;
    }
  }
  return missed;
}

module.exports = {
  missingPiece,
  startScreenReader,
  linesNotHeard
};
