// The text version's side of a visit: the session runs qel's line mode, whose output is shown as
// a log of plain lines (one paragraph each, in a live region that screen readers read as it
// grows), and the answer field sends a whole line and Enter, as a terminal in line mode does;
// the session's terminal edits and echoes the line. Nothing the session sends is taken as
// markup or as a control: escape sequences and control characters are dropped.
'use strict';

const kMaxLines = 2000;  // older lines leave the log
const kMaxCarry = 256;   // longest unfinished escape sequence kept for the next frame

// A complete escape sequence (CSI, OSC, or ESC and one character), and one cut off by the end
// of a frame.
const kEscape = /\x1b(?:\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(?:\x07|\x1b\\)|[^[\]])/g;
const kUnfinished = /\x1b(?:\[[0-?]*[ -/]*|\][^\x07\x1b]*\x1b?)?$/;
const kControl = /[\x00-\x08\x0b-\x1f\x7f-\x9f]/;

// Turns the output, frame by frame, into lines: CR LF or LF ends a line, a CR followed by text
// starts the line again (as it would on a terminal), Backspace takes back a character.
function lineReader() {
  const decoder = new TextDecoder('utf-8');
  let carry = '';
  let open = '';
  let returned = false;
  return (bytes) => {
    let text = carry + decoder.decode(bytes, {stream: true});
    const cut = kUnfinished.exec(text);
    carry = cut && cut[0].length <= kMaxCarry ? cut[0] : '';
    if (cut) text = text.slice(0, cut.index);
    const done = [];
    for (const character of text.replace(kEscape, '')) {
      if (character === '\n') {
        done.push(open);
        open = '';
      } else if (character === '\r') {
        returned = true;
        continue;
      } else if (character === '\b') {
        open = Array.from(open).slice(0, -1).join('');
      } else if (!kControl.test(character)) {
        if (returned) open = '';
        open += character;
      }
      returned = false;
    }
    return {done, open};
  };
}

// The log: finished lines, and the line still being written (a question waiting for its
// answer) at the end of the last paragraph, filled in as it grows; once finished it starts the
// next paragraph. Lines that come close together
// go into the log as one paragraph, once the output has paused for kBlockMs: a screen reader
// skips additions to a live region that follow each other quickly, but reads one addition whole.
const kBlockMs = 200;
const kLongestBlockMs = 1000;

function lineLog(log) {
  let last = null;  // {paragraph, lines, open}: the last paragraph, and whether its line is open
  let done = [];    // finished lines not yet in the log
  let open = '';    // the unfinished line after them
  let timer = null;
  let since = 0;
  const show = (block) => (block.paragraph.textContent = block.lines.join('\n'));
  const flush = () => {
    timer = null;
    // An open line that has been finished (an answer's echo) moves, whole, to the head of the
    // new paragraph: completing it in place would be a change apart from the addition, which
    // some browsers announce after the lines that follow it.
    if (last && last.open && done.length > 0) {
      last.lines.pop();
      last.open = false;
      if (last.lines.length === 0) {
        last.paragraph.remove();
      } else {
        show(last);
      }
    }
    if (done.length > 0 || (open !== '' && !(last && last.open))) {
      last = {paragraph: log.appendChild(document.createElement('p')), lines: done, open: false};
      done = [];
      if (open !== '') last.lines.push(open);
      last.open = open !== '';
      show(last);
    } else if (last && last.open && open !== '') {
      last.lines[last.lines.length - 1] = open;  // the question grows
      show(last);
    }
    while (log.childElementCount > kMaxLines) log.firstElementChild.remove();
    log.scrollTop = log.scrollHeight;
  };
  return {
    add({done: finished, open: unfinished}) {
      done.push(...finished);
      open = unfinished;
      const now = performance.now();
      if (timer === null) since = now;
      clearTimeout(timer);
      timer = setTimeout(flush, now - since > kLongestBlockMs ? 0 : kBlockMs);
    },
    lines() {
      if (timer !== null) {
        clearTimeout(timer);
        flush();
      }
      return Array.from(log.children, (block) => block.textContent.split('\n')).flat();
    },
  };
}

function start() {
  const log = lineLog(document.getElementById('log'));
  const read = lineReader();
  const form = document.getElementById('answer');
  const field = document.getElementById('line');
  const send = openSession('/lines', (bytes) => log.add(read(bytes)), () => {
    field.disabled = true;
    form.querySelector('button').disabled = true;
    return log.lines();
  });
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    send(`${field.value.replace(/[\x00-\x1f\x7f]+/g, ' ')}\r`);  // text and Enter, no control
    field.value = '';
    field.focus();
  });
}

start();
