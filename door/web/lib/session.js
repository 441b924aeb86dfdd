// One visitor's session: the session runner (`qel --door --pipes`) on a pair of pipes, its output
// relayed to the visitor's WebSocket as binary frames, the keys typed in the page (text frames)
// written to it unchanged. The runner gives qel.exe a pseudo-terminal of 80x25 of its own, so a
// session costs one pseudo-terminal, not two. Closing the page or losing the connection hangs up
// the runner, as a modem's carrier loss would; the runner then keeps what was written.
'use strict';

const net = require('node:net');
const {spawn} = require('node:child_process');
const {guard} = require('./guard');
const {KeyInput} = require('./key_input');
const {plainAddress} = require('./options');

// Output flow control, per connection: past kHighWater bytes queued for a browser that reads
// slowly, the runner's output is no longer read (qel then waits in its own write) until the queue
// is under kLowWater again. Other sessions never wait for it, and the server holds at most about
// this much per visitor. The visitor's keys are not read meanwhile either: a runner that waits in
// its write takes no input, and keys pushed at a full terminal would only be retried over and over.
const kHighWater = 256 * 1024;  // bytes
const kLowWater = 64 * 1024;    // bytes

// Environment variables passed on from the server's own: what finds programs, the state
// directory and the locale. The rest (an ssh login's SSH_CONNECTION above all, which the runner
// would take for the visitor's address) stays behind.
const kPassedOn = ['PATH', 'HOME', 'XDG_STATE_HOME', 'LANG', 'LC_ALL', 'LC_CTYPE', 'TZ'];

// The visitor's address for QEL_REMOTE: the peer of the connection, or (behind a trusted proxy:
// one on this machine, or one of config.proxies) the last address of X-Forwarded-For. IPv4
// addresses of a dual-stack socket come as ::ffff:a.b.c.d; they are given as a.b.c.d.
function visitorAddress(request, config) {
  let address = plainAddress(request.socket.remoteAddress || '');
  const forwarded = request.headers['x-forwarded-for'];
  const fromProxy = address === '127.0.0.1' || address === '::1' ||
      Boolean(config.proxies && config.proxies.has(address));
  if (config.trustForwarded && fromProxy && typeof forwarded === 'string') {
    const last = forwarded.split(',').pop().trim();
    if (net.isIP(last)) address = plainAddress(last);
  }
  return net.isIP(address) ? address : 'unknown';
}

// What a session's terminal is: the page's xterm.js, or for the text version (lines) a plain
// log that shows text and nothing else, where the runner shows qel's line mode.
function sessionFlavour(lines) {
  return lines ? {term: 'dumb', args: ['--lines'], colour: null} :
                 {term: 'xterm-256color', args: [], colour: 'truecolor'};
}

function sessionEnvironment(remote, flavour) {
  const env = {};
  for (const name of kPassedOn) {
    if (process.env[name] !== undefined) env[name] = process.env[name];
  }
  env.TERM = flavour.term;
  if (flavour.colour) env.COLORTERM = flavour.colour;
  env.QEL_REMOTE = remote;
  return env;
}

// Sends SIGNAL to the runner's process group (it leads a session and group of its own). A group
// already gone is not an error.
function signalSession(session, signal) {
  try {
    process.kill(-session.pid, signal);
  } catch (error) {
    if (error.code !== 'ESRCH') throw error;
  }
}

// Hangs up: SIGHUP now, SIGKILL if the runner is still there after the grace period (a runner
// killed that way leaves its session directory for the next start's recovery).
function hangUp(session) {
  if (session.exited || session.hungUp) return;
  session.hungUp = true;
  if (session.keys) session.keys.close();
  if (session.paused) {  // what is still to come is dropped; the runner must not wait on it
    session.paused = false;
    session.terminal.resume();
  }
  signalSession(session, 'SIGHUP');
  session.killTimer = setTimeout(
      guard(`kill of ${session.remote}`, () => signalSession(session, 'SIGKILL')),
      session.config.hangUpGraceSeconds * 1000);
}

// The visitor's socket is read unless output waits for the browser or keys wait for the
// terminal; either one holds it.
function updateReading(session) {
  const hold = session.paused || Boolean(session.keys && session.keys.full);
  if (hold === Boolean(session.readingHeld)) return;
  session.readingHeld = hold;
  if (hold)
    session.socket.pause();
  else
    session.socket.resume();
}

function relayOutput(session, chunk) {
  const {socket, terminal} = session;
  if (socket.readyState !== socket.OPEN) return;  // hung up: the rest is dropped
  socket.send(chunk, {binary: true}, () => {
    if (session.paused && socket.bufferedAmount < kLowWater) {
      session.paused = false;
      updateReading(session);
      if (!session.exited) terminal.resume();
    }
  });
  if (!session.paused && socket.bufferedAmount > kHighWater) {
    session.paused = true;
    updateReading(session);
    terminal.pause();
  }
}

// A connection that answers no ping within an interval is taken as lost; so is one held for
// output flow (its pongs are not read) that takes in nothing for as long.
function startHeartbeat(session) {
  let answered = true;
  session.socket.on('pong', () => (answered = true));
  session.pingTimer = setInterval(guard(`ping of ${session.remote}`, () => {
                                    if (!answered) {
                                      session.socket.terminate();
                                      return;
                                    }
                                    answered = false;
                                    session.socket.ping();
                                  }), session.config.pingSeconds * 1000);
}

function ended(session, exitCode, signal, onEnd) {
  session.exited = true;
  session.keys.close();
  clearTimeout(session.killTimer);
  clearInterval(session.pingTimer);
  if (session.socket.readyState === session.socket.OPEN) {
    if (session.paused) session.socket.resume();  // the close handshake reads the peer's answer
    session.socket.close(1000, 'session ended');
  }
  const how = signal ? `signal ${signal}` : `status ${exitCode}`;
  console.log(`qel-web: session of ${session.remote} ended (${how})`);
  onEnd(session);
}

// Starts a session on an accepted WebSocket, in the line mode when LINES. onEnd(session) is
// called once the runner is gone.
function startSession(socket, request, config, onEnd, {lines = false} = {}) {
  const remote = visitorAddress(request, config);
  const session = {socket, config, remote, paused: false, exited: false, hungUp: false};
  const flavour = sessionFlavour(lines);
  const args = ['--door', ...flavour.args, '--spool', config.spool, ...config.runnerArgs];
  const child = spawn(config.runner, ['--pipes', ...args], {
    cwd: '/',
    env: sessionEnvironment(remote, flavour),
    stdio: ['pipe', 'pipe', 'pipe'],
    detached: true,  // a session and process group of its own, hung up as one
  });
  session.pid = child.pid;
  session.child = child;
  session.terminal = child.stdout;  // what is paused and resumed for a slow browser
  console.log(`qel-web: session of ${remote} started (pid ${child.pid})`);
  session.keys = new KeyInput(child.stdin, () => updateReading(session));
  wireSession(session, onEnd);
  startHeartbeat(session);
  return session;
}

// The session's events, each guarded: a throw in one ends that session, never the server.
function wireSession(session, onEnd) {
  const {socket, child, remote} = session;
  const drop = () => socket.terminate();
  const takeOutput = (chunk) => {
    session.keys.open();  // the runner is up: keys may go in
    relayOutput(session, chunk);
  };
  // Its messages, too, are for the visitor's terminal, which needs CR LF.
  const takeMessages = (chunk) => relayOutput(
      session, Buffer.from(chunk.toString('latin1').replace(/\r?\n/g, '\r\n'), 'latin1'));
  child.stdout.on('data', guard(`output of ${remote}`, takeOutput, drop));
  child.stderr.on('data', guard(`messages of ${remote}`, takeMessages, drop));
  // Once its output is all read, so that nothing it wrote last is lost.
  child.on(
      'close',
      guard(`end of ${remote}`, (exitCode, signal) => ended(session, exitCode, signal, onEnd)));
  child.on('error', (error) => console.error(`qel-web: runner of ${remote}: ${error.message}`));
  for (const stream of [child.stdin, child.stdout, child.stderr]) {
    stream.on('error', (error) => {
      if (error.code !== 'EPIPE') console.error(`qel-web: pipe of ${remote}: ${error.message}`);
    });
  }
  const takeKeys = (data, isBinary) => {
    if (!isBinary) session.keys.push(data);  // keys, as UTF-8
  };
  socket.on('message', guard(`keys of ${remote}`, takeKeys, drop));
  socket.on('close', guard(`hang-up of ${remote}`, () => hangUp(session)));
  socket.on(
      'error', (error) => console.error(`qel-web: connection of ${remote}: ${error.message}`));
}

module.exports = {
  startSession,
  hangUp,
  relayOutput,
  visitorAddress,
  kHighWater,
  kLowWater
};
