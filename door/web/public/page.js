// The page's side of a visit: an 80x25 terminal (xterm.js) joined to one session on the server
// over a WebSocket. Bytes from the server are the session's terminal output; what the terminal
// makes of the visitor's keys (arrows, Enter, Esc, Backspace, Alt+letter as ESC letter) goes back
// unchanged as text. The terminal object is window.term, so that tests can read its rows.
'use strict';

const kColumns = 80;
const kRows = 25;
const kFont = 'QelMono';

// The sixteen text-mode colours, for the rare text that is sent without a colour of its own.
const kTheme = {
  background: '#000000',
  foreground: '#aaaaaa',
  cursor: '#aaaaaa',
  black: '#000000',
  red: '#aa0000',
  green: '#00aa00',
  yellow: '#aa5500',
  blue: '#0000aa',
  magenta: '#aa00aa',
  cyan: '#00aaaa',
  white: '#aaaaaa',
  brightBlack: '#555555',
  brightRed: '#ff5555',
  brightGreen: '#55ff55',
  brightYellow: '#ffff55',
  brightBlue: '#5555ff',
  brightMagenta: '#ff55ff',
  brightCyan: '#55ffff',
  brightWhite: '#ffffff',
};

function showStatus(text) { document.getElementById('status').textContent = text; }

// What the runner said last, as the terminal shows it: its bottom line of text (rows wrapped into
// it joined) when that is a "qel: ..." line, such as where the application went; else ''.
function runnerLine(term) {
  const buffer = term.buffer.active;
  let y = buffer.length - 1;
  while (y >= 0 && buffer.getLine(y).translateToString(true).trim() === '') --y;
  let text = '';
  for (; y >= 0; --y) {
    const line = buffer.getLine(y);
    text = line.translateToString(true) + text;
    if (!line.isWrapped) break;
  }
  const at = text.indexOf('qel: ');
  if (at < 0) return '';
  const said = text.slice(at + 5).trim();
  return said.charAt(0).toUpperCase() + said.slice(1) + (/[.!?]$/.test(said) ? '' : '.');
}

// The largest whole font size at which 80x25 cells fit the stage; the grid itself never changes.
// Cell size grows with the font size, so one measurement gives the estimate, and a few steps down
// correct the rounding of cell sizes.
function fitToWindow(term) {
  const stage = document.getElementById('stage');
  const screen = term.element.querySelector('.xterm-screen');
  const size = term.options.fontSize;
  const scale =
      Math.min(stage.clientWidth / screen.offsetWidth, stage.clientHeight / screen.offsetHeight);
  let next = Math.max(6, Math.floor(size * scale));
  term.options.fontSize = next;
  for (let step = 0; step < 8 && next > 6; ++step) {
    if (screen.offsetWidth <= stage.clientWidth && screen.offsetHeight <= stage.clientHeight) break;
    term.options.fontSize = --next;
  }
}

function connect(term) {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const socket = new WebSocket(`${scheme}//${location.host}/session`);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => showStatus('connected');
  socket.onmessage = (event) => {
    if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
  };
  socket.onclose = (event) => {
    const how = event.code === 1000 || event.code === 1013 ? 'The session has ended' :
                                                             'The connection was lost';
    term.options.disableStdin = true;
    term.write('', () => {  // once every byte received is on the terminal
      const said = runnerLine(term);
      showStatus(`${said ? `${said} ` : ''}${how}. Reload the page to visit again.`);
    });
  };
  term.onData((keys) => {
    if (socket.readyState === WebSocket.OPEN) socket.send(keys);
  });
}

async function start() {
  await document.fonts.load(`20px "${kFont}"`);  // measured cells need the real glyphs
  const term = new Terminal({
    cols: kColumns,
    rows: kRows,
    fontFamily: `"${kFont}", monospace`,
    fontSize: 20,
    lineHeight: 1,
    letterSpacing: 0,
    scrollback: 0,
    cursorBlink: false,
    drawBoldTextInBrightColors: false,
    minimumContrastRatio: 1,
    macOptionIsMeta: true,  // Option+letter as Alt+letter (ESC letter) on a Mac too
    theme: kTheme,
  });
  window.term = term;
  term.open(document.getElementById('screen'));
  fitToWindow(term);
  let pending = false;
  window.addEventListener('resize', () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      fitToWindow(term);
    });
  });
  connect(term);
  term.focus();
}

start().catch((error) => showStatus(`The page could not start: ${error.message}`));
