// The WebSocket of one session, for both pages: the session's output arrives as binary frames,
// keys go out as text frames, and the status line tells how the session is going. When it ends,
// the status line also gives the runner's last word (its lines start with "qel: "), such as where
// the application went or why the session was ended.
'use strict';

const kRunnerVoice = 'qel: ';

function showStatus(text) { document.getElementById('status').textContent = text; }

// The last of LINES that the runner wrote, without its "qel: ", or '' if there is none.
function runnerNote(lines) {
  for (let i = lines.length - 1; i >= 0; --i) {
    const line = lines[i].trim();
    if (line.startsWith(kRunnerVoice)) return line.slice(kRunnerVoice.length).trim();
  }
  return '';
}

// Opens the session at PATH. onBytes(Uint8Array) takes its output; onEnd() is called when it
// closes and returns the lines shown last, for the runner's note. Returns send(text), which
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
    const note = runnerNote(onEnd());
    const how = ended ? 'The session has ended' : 'The connection was lost';
    const said = note === '' ? '' : `: ${note.replace(/[.:;]+$/, '')}`;
    showStatus(`${how}${said}. Reload the page to visit again.`);
  };
  return (text) => {
    if (socket.readyState === WebSocket.OPEN) socket.send(text);
  };
}
