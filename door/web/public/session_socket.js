// The WebSocket of one session, for both pages: the session's output arrives as binary frames,
// keys go out as text frames, and the status line tells how the session is going. When it ends,
// the status line also gives the runner's last word (its lines start with "qel: "), such as where
// the application went or why the session was ended.
//
// The link is watched: the door sends a beat (an empty frame) whenever the session is quiet, so
// a link that carries nothing for kQuietMs is taken as dead even while its connection looks open.
// A lost link is tried again with the session's token for as long as the door keeps a session
// waiting; the door then takes the same session up and draws its screen again, and keys typed
// meanwhile follow. When it cannot (the door stopped, the wait is over), the status line says
// that an unfinished application's answers are gone.
'use strict';

const kRunnerVoice = 'qel: ';
const kQuietMs = 6000;               // the door beats every 2 s
const kRetryMs = [250, 1000, 2000];  // then every 3 s
const kRetryEveryMs = 3000;
const kResumeForMs = 55000;          // the door waits 60 s for a lost link
const kMaxHeldKeys = 4096;           // characters typed while the link is away

// The link opens as soon as this script runs (it is the page's first), so that on a slow link
// the session's first screen is on its way while xterm.js and the font still come; openSession
// takes it over with what it has heard so far.
let early = null;
if (document.documentElement.dataset.session) {
  const path = document.documentElement.dataset.session;
  const link = newLink(path, null);
  early = {path, link, events: []};
  link.onopen = link.onmessage = link.onclose = (event) => early.events.push(event);
}

function newLink(path, token) {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const link = new WebSocket(`${scheme}//${location.host}${path}?resume=${token ?? 'new'}`);
  link.binaryType = 'arraybuffer';
  return link;
}

function showStatus(text) { document.getElementById('status').textContent = text; }

// What the runner said last, as a sentence: the bottom line of LINES that holds text, from its
// "qel: " on (the runner's line may follow the program's text on a row where the cursor stopped);
// '' when that line is not the runner's.
function runnerNote(lines) {
  let i = lines.length - 1;
  while (i >= 0 && lines[i].trim() === '') --i;
  if (i < 0) return '';
  const at = lines[i].indexOf(kRunnerVoice);
  if (at < 0) return '';
  const said = lines[i].slice(at + kRunnerVoice.length).trim();
  return said.charAt(0).toUpperCase() + said.slice(1) + (/[.!?]$/.test(said) ? '' : '.');
}

// How a session that ends with close code CODE ended, as the status line says it; `cut` when
// the visitor did not end it (an application not yet sent is lost then).
function howItEnded(code) {
  switch (code) {
    case 1000:
    case 1013:
      return {how: 'The session has ended', cut: false};
    case 1001:
      return {how: 'The door was stopped', cut: true};
    case 1011:
      return {how: 'The session broke off', cut: true};
    case 4000:
      return {how: 'The session went on in another window', cut: false};
    case 4001:
      return {how: 'The session could not be taken up again', cut: true};
    default:
      return {how: 'The connection was lost', cut: true};
  }
}

// The status line at the end: the runner's note, how it ended, and whether answers were lost.
function endLine(note, code) {
  const {how, cut} = howItEnded(code);
  const written = /application/i.test(note);  // the runner wrote it: sent or kept
  const lost = cut && !written ? ' The answers of an application not yet sent were not kept.' : '';
  return `${note === '' ? '' : `${note} `}${how}.${lost} Reload the page to visit again.`;
}

// Opens the session at PATH. onBytes(Uint8Array) takes its output; onEnd() is called when it
// closes for good and returns the lines shown last (or a promise of them), for the runner's
// note. Returns send(text), which does nothing once the session is gone.
function openSession(path, onBytes, onEnd) {
  let socket = null;
  let token = null;
  let lostSince = 0;  // when the link was lost; 0: it is up
  let tries = 0;
  let quiet = null;
  let held = '';
  let over = false;

  const end = (code) => {
    over = true;
    clearTimeout(quiet);
    Promise.resolve(onEnd()).then((lines) => showStatus(endLine(runnerNote(lines), code)));
  };
  const listen = () => {
    clearTimeout(quiet);
    quiet = setTimeout(() => lose(socket), kQuietMs);
  };
  // The link LINK is gone (closed, or silent too long): try again while the door may wait.
  const lose = (link, code = 1006) => {
    if (link !== socket || over) return;
    socket = null;
    clearTimeout(quiet);
    // A silent link is left as it is, not closed: a close that reached the door would end the
    // session. The link that takes the session up has the door close this one.
    link.onopen = link.onclose = link.onmessage = null;
    const {cut} = howItEnded(code);
    if (!cut || code !== 1006 || !token) return end(code);
    lostSince = lostSince || Date.now();
    if (Date.now() - lostSince > kResumeForMs) return end(4001);
    showStatus('The connection was lost: trying again\u2026');
    setTimeout(connect, kRetryMs[tries++] ?? kRetryEveryMs);
  };
  const connect = () => {
    let link;
    let heard = [];
    if (early && early.path === path && !token) {
      ({link, events: heard} = early);
      early = null;
    } else {
      link = newLink(path, token);
    }
    socket = link;
    link.onopen = () => {
      if (link !== socket) return;
      listen();
      if (!token) showStatus('connected');
    };
    link.onmessage = (event) => {
      listen();
      if (typeof event.data === 'string') {
        if (event.data.startsWith('resume ')) token = event.data.slice('resume '.length);
        if (event.data === 'resumed') {
          lostSince = 0;
          tries = 0;
          showStatus('connected again: the session goes on');
          if (held !== '') link.send(held);
          held = '';
        }
      } else if (event.data.byteLength > 0) {
        onBytes(new Uint8Array(event.data));
      }
    };
    link.onclose = (event) => lose(link, event.code);
    for (const event of heard) link[`on${event.type}`]?.(event);
  };
  connect();
  return (text) => {
    if (over) return;
    if (socket && socket.readyState === WebSocket.OPEN && !lostSince) {
      socket.send(text);
    } else if (lostSince && held.length + text.length <= kMaxHeldKeys) {
      held += text;
    }
  };
}
