// The WebSocket of one session, for both pages: the session's output arrives as binary frames,
// keys go out as text frames, and the status line tells how the session is going. When it ends,
// the status line also gives the runner's last word (its lines start with "qel: "), such as where
// the application went or why the session was ended.
'use strict';

const kRunnerVoice = 'qel: ';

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

// Opens the session at PATH. onBytes(Uint8Array) takes its output; onEnd() is called when it
// closes and returns the lines shown last (or a promise of them), for the runner's note. Returns send(text), which
// does nothing once the session is gone.
function openSession(path, onBytes, onEnd) {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(`${scheme}//${location.host}${path}`);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => showStatus('connected');
  socket.onmessage = (event) => {
    if (event.data instanceof ArrayBuffer) onBytes(new Uint8Array(event.data));
  };
  socket.onclose = (event) => {
    const ended = event.code === 1000 || event.code === 1013;
    const how = ended ? 'The session has ended' : 'The connection was lost';
    Promise.resolve(onEnd()).then((lines) => {
      const note = runnerNote(lines);
      showStatus(`${note === '' ? '' : `${note} `}${how}. Reload the page to visit again.`);
    });
  };
  return (text) => {
    if (socket.readyState === WebSocket.OPEN) socket.send(text);
  };
}
