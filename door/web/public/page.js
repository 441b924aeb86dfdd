// The page's side of a visit: an 80x25 terminal (xterm.js) joined to one session on the server
// over a WebSocket. Bytes from the server are the session's terminal output; what the terminal
// makes of the visitor's keys (arrows, Enter, Esc, Backspace, Alt+letter as ESC letter) goes back
// unchanged as text; on a touch screen the key bar and the phone's keyboard take their place
// (touch.js). The terminal object is window.term, so that tests can read its rows.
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

// The largest whole font size at which 80x25 cells fit WIDTH x HEIGHT; the grid itself never
// changes. Cell size grows with the font size, so one measurement gives the estimate, and a few
// steps down correct the rounding of cell sizes. Returns the screen's element.
function fitFont(term, width, height) {
  const screen = term.element.querySelector('.xterm-screen');
  const size = term.options.fontSize;
  const scale = Math.min(width / screen.offsetWidth, height / screen.offsetHeight);
  let next = Math.max(6, Math.floor(size * scale));
  term.options.fontSize = next;
  for (let step = 0; step < 8 && next > 6; ++step) {
    if (screen.offsetWidth <= width && screen.offsetHeight <= height) break;
    term.options.fontSize = --next;
  }
  keepCharactersOnTheGrid(term, screen);
  return screen;
}

// The renderer spaces characters by their cell's width less their advance, but it measures the
// advance to 1/32 px only (a run of 32 characters' whole-pixel width): at most 1/64 px off, which
// 80 cells add up to a fifth of a small cell. The page's stylesheet spaces the rows by the exact
// difference instead (the font has every character the screen shows, all of one advance).
function keepCharactersOnTheGrid(term, screen) {
  const context = document.createElement('canvas').getContext('2d');
  context.font = `${term.options.fontSize}px "${kFont}"`;
  const spacing = screen.offsetWidth / term.cols - context.measureText('W').width;
  screen.style.setProperty('--cell-spacing', `${spacing}px`);
}

// On a desktop: the largest whole font size that fits the stage, the screen in its middle.
function fitToWindow(term) {
  const stage = document.getElementById('stage');
  fitFont(term, stage.clientWidth, stage.clientHeight);
}

// On a phone: the screen takes the whole width. The font fits the height that the page's other
// parts leave; when the screen is then narrower than the page (a phone on its side), it is
// stretched sideways to the full width, as a monitor stretched the text mode to its glass. The
// stage is as tall as the screen, so what follows it stays right below it.
function fitToPhone(term) {
  const stage = document.getElementById('stage');
  stage.style.height = '0px';
  const top = document.body.getBoundingClientRect().top;
  const others =
      Array.from(document.body.children)
          .filter((part) => part !== stage)
          .reduce((end, part) => Math.max(end, part.getBoundingClientRect().bottom), top);
  const width = stage.clientWidth;
  const height = Math.max(1, window.innerHeight - (others - top));
  const screen = fitFont(term, width, height);
  const across = width / screen.offsetWidth;
  const down = Math.min(across, height / screen.offsetHeight);
  document.getElementById('screen').style.transform = `scale(${across}, ${down})`;
  stage.style.height = `${screen.offsetHeight * down}px`;
}

// xterm.js lifts letters too dark for their background to a legible contrast but leaves block
// and line characters, the art, in their own colours. Its renderer styles a stretch of cells of
// one colour from the stretch's first cell, so a letter that follows art in the same colour
// would keep the art's colour, and art that follows letters would be lifted. A joined range
// always starts a stretch of its own: the first cell of each run of art, and of each run of
// letters, is "joined" alone (a space, drawn in no colour, goes with the run before it; xterm.js
// calls this with text of one colour only). One cell and no more: the renderer spreads a joined
// range's difference from its cells' width over every one of its characters again, so a longer
// range drifts off the grid.
const kRuns = /[\u2500-\u259f][\u2500-\u259f ]*|[^\u2500-\u259f ][^\u2500-\u259f]*/g;

function separateLettersFromArt(text) {
  return Array.from(text.matchAll(kRuns), (run) => [run.index, run.index + 1]);
}

// The terminal's text as lines, rows that the terminal wrapped joined to the row before.
function terminalLines(term) {
  const buffer = term.buffer.active;
  const lines = [];
  for (let y = 0; y < buffer.length; ++y) {
    const row = buffer.getLine(y);
    const text = row.translateToString(true);
    if (row.isWrapped && lines.length > 0)
      lines[lines.length - 1] += text;
    else
      lines.push(text);
  }
  return lines;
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
    // Letters at least as legible as web pages must be (xterm.js leaves the colours of block
    // and line characters, the art, as they are).
    minimumContrastRatio: 4.5,
    macOptionIsMeta: true,  // Option+letter as Alt+letter (ESC letter) on a Mac too
    theme: kTheme,
    allowProposedApi: true,  // for registerCharacterJoiner
  });
  window.term = term;
  term.open(document.getElementById('screen'));
  // Tab and Shift+Tab are the browser's, to move between the page's parts: the screen is never
  // a place a keyboard cannot leave (qel has no use for a Tab).
  term.attachCustomKeyEventHandler((event) => event.key !== 'Tab');
  term.textarea.setAttribute(
      'aria-label', 'The disk\'s screen: type here; Tab leaves it. The text version suits screen readers.');
  term.registerCharacterJoiner(separateLettersFromArt);
  const touch = onTouchScreen();
  document.documentElement.classList.toggle('touch', touch);
  const send = openSession('/session', (bytes) => term.write(bytes), () => {
    term.options.disableStdin = true;
    // Once every byte received is on the terminal.
    return new Promise((resolve) => term.write('', () => resolve(terminalLines(term))));
  });
  if (touch) {
    startTouchInput(term, send);
  } else {
    term.onData(send);
    term.focus();
  }
  const fit = touch ? fitToPhone : fitToWindow;
  fit(term);
  let pending = false;
  window.addEventListener('resize', () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      fit(term);
    });
  });
}

start().catch((error) => showStatus(`The page could not start: ${error.message}`));
