// Keys on a touch screen: the key bar's buttons and the text of a phone's keyboard, turned into
// the bytes a terminal's keyboard sends for the same keys, so that qel cannot tell a tap from a
// key press. A transparent text field lies over the screen: tapping the screen focuses it, which
// opens the phone's keyboard. What the keyboard puts in the field (typed letters, a word composed
// and corrected by the keyboard, a paste) is sent as the keys that type it, and the field is
// emptied again once the keyboard has finished with it.
'use strict';

// What a terminal sends for the keys that have no character of their own. Arrows follow the
// cursor key mode the program has set, as xterm.js's own keyboard does.
const kTerminalKeys = {
  up: (term) => (term.modes.applicationCursorKeysMode ? '\x1bOA' : '\x1b[A'),
  down: (term) => (term.modes.applicationCursorKeysMode ? '\x1bOB' : '\x1b[B'),
  right: (term) => (term.modes.applicationCursorKeysMode ? '\x1bOC' : '\x1b[C'),
  left: (term) => (term.modes.applicationCursorKeysMode ? '\x1bOD' : '\x1b[D'),
  enter: () => '\r',
  esc: () => '\x1b',
  backspace: () => '\x7f',
};

// keydown's key names for the same keys, from a keyboard that reaches the field directly (a
// tablet's, or a phone keyboard's Enter and Backspace).
const kKeyNames = {
  ArrowUp: 'up',
  ArrowDown: 'down',
  ArrowRight: 'right',
  ArrowLeft: 'left',
  Enter: 'enter',
  Escape: 'esc',
  Backspace: 'backspace',
};

const kDelete = '\x7f';

// Whether the page runs on a device whose main pointer is a finger.
function onTouchScreen() { return window.matchMedia('(pointer: coarse)').matches; }

// What turns the text BEFORE into AFTER by typing at its end: as many Backspaces as characters
// after their common start, then the rest of AFTER. Line ends are typed as Enter.
function typedChange(before, after) {
  const old = Array.from(before);
  const now = Array.from(after);
  let same = 0;
  while (same < old.length && same < now.length && old[same] === now[same]) ++same;
  const added = now.slice(same).join('').replace(/\r\n|\r|\n/g, '\r');
  return kDelete.repeat(old.length - same) + added;
}

// The field's keydown: keys without a character go out as the terminal's bytes (Alt+letter as
// ESC letter); characters are left to the input events that follow. A keyboard in the middle of
// composing a word reports its keys as 229 and is left alone too.
function keyFromKeydown(event, term) {
  if (event.isComposing || event.keyCode === 229 || event.ctrlKey || event.metaKey) return null;
  const name = kKeyNames[event.key];
  if (name) return (event.altKey ? '\x1b' : '') + kTerminalKeys[name](term);
  if (event.altKey && Array.from(event.key).length === 1) return `\x1b${event.key}`;
  return null;
}

// Follows FIELD's text and sends what was typed into it through SEND.
function followTyping(field, term, send) {
  let seen = '';  // the field's text as far as it has been sent
  let composing = false;
  const follow = () => {
    const change = typedChange(seen, field.value);
    if (change !== '') send(change);
    seen = field.value;
    if (!composing) {
      field.value = '';
      seen = '';
    }
  };
  field.addEventListener('compositionstart', () => (composing = true));
  field.addEventListener('compositionend', () => {
    composing = false;
    follow();
  });
  field.addEventListener('input', follow);
  field.addEventListener('keydown', (event) => {
    const keys = keyFromKeydown(event, term);
    if (keys === null) return;
    event.preventDefault();
    send(keys);
  });
}

// The key bar: each button sends its key. A button takes no focus, so that the phone's keyboard
// stays open while the bar is used.
function startKeyBar(bar, term, send) {
  for (const button of bar.querySelectorAll('button[data-key]')) {
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => send(kTerminalKeys[button.dataset.key](term)));
  }
}

// Shows the key bar and the typing field and joins them to the session's SEND. The screen
// itself no longer takes the keys: the field over it does.
function startTouchInput(term, send) {
  const field = document.getElementById('typing');
  const bar = document.getElementById('keys');
  field.hidden = false;
  bar.hidden = false;
  followTyping(field, term, send);
  startKeyBar(bar, term, send);
}
