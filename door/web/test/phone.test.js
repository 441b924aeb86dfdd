// The page on a phone (chromium's mobile emulation, both orientations): the screen fills the
// width with a legible font and nothing else crowds it, the key bar's buttons are big enough for
// a finger and send what a terminal's keys send, the phone keyboard's text arrives as typed
// keys, and a visitor with taps and typed text alone gets through the menu, an information
// screen and whole applications that arrive byte for byte.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {test} = require('node:test');
const h = require('../testing/harness');
const phone = require('../testing/phone');
const {worstGlyph, kMostDrift} = require('../testing/cell_grid');
const {kThreeParts, kArtistOnly, typeApplication, expectSpooled} =
    require('../testing/application_steps');

const kRecorder = path.join(__dirname, 'fixtures', 'key_recorder');
const kMinimumTarget = 44;  // CSS px, each way: a fingertip
const kMinimumFont = 9;     // CSS px, the screen's font on a phone on its side

// Each key of the bar: its name there, the desktop key, and the bytes of that key with the
// cursor keys in normal and in application mode.
const kKeys = [
  ['up', 'ArrowUp', '\x1b[A', '\x1bOA'],
  ['down', 'ArrowDown', '\x1b[B', '\x1bOB'],
  ['left', 'ArrowLeft', '\x1b[D', '\x1bOD'],
  ['right', 'ArrowRight', '\x1b[C', '\x1bOC'],
  ['enter', 'Enter', '\r', '\r'],
  ['esc', 'Escape', '\x1b', '\x1b'],
  ['backspace', 'Backspace', '\x7f', '\x7f'],
];

// The bytes the door's session got from the page, as the recorder in STATE kept them.
async function recordedKeys(door, end) {
  let bytes = '';
  const arrived = await h.waitFor(() => {
    const files = fs.readdirSync(door.state).filter((name) => name.startsWith('keys-'));
    assert.ok(files.length <= 1, `more than one session recorded: ${files}`);
    bytes = files.length === 1 ? fs.readFileSync(path.join(door.state, files[0]), 'latin1') : '';
    return bytes.endsWith(end);
  }, 20);
  assert.ok(arrived, `the keys did not arrive: ${JSON.stringify(bytes)}\n${door.log()}`);
  fs.rmSync(path.join(door.state, fs.readdirSync(door.state).find((n) => n.startsWith('keys-'))));
  return Buffer.from(bytes, 'latin1').toString('utf8');
}

// Presses every key through PRESS(row), in normal and then in application cursor mode (the
// recorder switches on "cursor" and Enter, sent by TYPELINE).
async function everyKeyBothModes(page, press, typeLine) {
  for (const row of kKeys) await press(row);
  await typeLine('cursor');
  await h.waitForScreen(page, ['application cursor keys'], 10, 'the cursor mode');
  for (const row of kKeys) await press(row);
}

const kEveryKey = [
  ...kKeys.map((row) => row[2]),
  'cursor\r',
  ...kKeys.map((row) => row[3]),
].join('');

async function keyBarSendsTerminalKeys(t) {
  const {door, browser} = await h.openDoor(t, {env: {QEL_WEB_RUNNER: kRecorder}});

  // What xterm.js sends for the keyboard's keys, on a desktop; the page shows no key bar there.
  const desktop = await browser.newPage({viewport: {width: 1000, height: 700}});
  await desktop.goto(door.url);
  await h.waitForScreen(desktop, ['recording keys'], 10, 'the desktop page');
  assert.equal(await desktop.isVisible('#keys'), false, 'a key bar on a desktop');
  const typeOnDesktop = async (line) => {
    await desktop.keyboard.type(line);
    await desktop.keyboard.press('Enter');
  };
  await everyKeyBothModes(desktop, (row) => desktop.keyboard.press(row[1]), typeOnDesktop);
  await typeOnDesktop('end');
  assert.equal(await recordedKeys(door, 'end\r'), `${kEveryKey}end\r`);

  // The same bytes from the bar's buttons; then the phone keyboard: characters, a word composed
  // and corrected while composing, its Backspace and Enter.
  const page = await phone.phonePage(browser, phone.kLandscape);
  await page.goto(door.url);
  await h.waitForScreen(page, ['recording keys'], 10, 'the phone page');
  await phone.tapScreen(page);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'typing');
  const typeOnPhone = async (line) => {
    await page.keyboard.insertText(line);
    await phone.tapKey(page, 'enter');
  };
  await everyKeyBothModes(page, (row) => phone.tapKey(page, row[0]), typeOnPhone);
  assert.equal(
      await page.evaluate(() => document.activeElement.id), 'typing',
      'the key bar took the focus (and would close the phone keyboard)');
  await page.keyboard.insertText('h\u00e9');
  const cdp = await page.context().newCDPSession(page);
  for (const text of ['w', 'wo', 'wr'])
    await cdp.send('Input.imeSetComposition', {text, selectionStart: 2, selectionEnd: 2});
  await cdp.send('Input.insertText', {text: 'wre '});
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Enter');
  assert.equal(await page.inputValue('#typing'), '', 'typed text left in the field');
  await typeOnPhone('end');
  assert.equal(await recordedKeys(door, 'end\r'), `${kEveryKey}h\u00e9wo\x7fre \x7f\rend\r`);

  // The session's end, with the runner's last line, in the status line.
  assert.equal(
      await h.endOfSession(page, 10),
      'The keys are recorded. The session has ended. Reload the page to visit again.');
}

// Where the page's parts are drawn, in CSS px of the viewport.
async function layout(page) {
  return page.evaluate(() => {
    const screen = document.querySelector('#screen .xterm-screen');
    const box = screen.getBoundingClientRect();
    const rows = document.querySelector('#screen .xterm-rows');
    const rect = (element) => {
      const r = element.getBoundingClientRect();
      return {left: r.left, top: r.top, width: r.width, height: r.height, bottom: r.bottom};
    };
    return {
      viewport: {width: window.innerWidth, height: window.innerHeight},
      scroll: {
        width: document.documentElement.scrollWidth,
        height: document.documentElement.scrollHeight
      },
      screen: rect(screen),
      // The font as drawn: its size, times the height the fit stretched the screen by.
      font: parseFloat(getComputedStyle(rows).fontSize) * box.height / screen.offsetHeight,
      keys: Array.from(
          document.querySelectorAll('#keys button'),
          (button) => ({key: button.dataset.key, ...rect(button)})),
      texts: Array.from(
          document.querySelectorAll('h1, footer p'),
          (element) => ({
            text: element.textContent,
            size: parseFloat(getComputedStyle(element).fontSize),
            shown: element.getClientRects().length > 0 && element.getBoundingClientRect().width > 1,
          })),
    };
  });
}

async function fitsThePhone(t) {
  const {door, browser} = await h.openDoor(t);
  for (const [name, viewport] of [['landscape', phone.kLandscape], ['portrait', phone.kPortrait]]) {
    const page = await phone.phonePage(browser, viewport);
    await page.goto(door.url);
    await h.waitForScreen(page, ['press any key...'], 30, `${name}: the title`);
    const now = await layout(page);
    const where = `${name}: ${JSON.stringify(now)}`;
    assert.deepEqual(now.viewport, viewport, where);
    assert.deepEqual(now.scroll, viewport, `${where}: the page scrolls`);
    assert.ok(now.screen.left <= 0.5 && now.screen.width >= viewport.width - 1, where);
    assert.ok(now.screen.bottom <= viewport.height, where);
    const worst = await worstGlyph(page);
    assert.ok(worst.drift <= kMostDrift, `${name}: ${JSON.stringify(worst)}`);
    assert.deepEqual(now.keys.map((key) => key.key).sort(), kKeys.map((row) => row[0]).sort());
    for (const key of now.keys) {
      assert.ok(
          key.width >= kMinimumTarget && key.height >= kMinimumTarget, `${where}: ${key.key}`);
      assert.ok(
          key.top >= now.screen.bottom && key.bottom <= viewport.height, `${where}: ${key.key}`);
    }
    // Nothing of the page's own text is larger than the title's small line.
    for (const text of now.texts) assert.ok(text.size <= 14, `${where}: ${text.text}`);
    const turn = now.texts.find((text) => text.text.startsWith('Turn the phone'));
    assert.equal(turn.shown, name === 'portrait', `${where}: the hint to turn the phone`);
    if (name === 'landscape') {
      assert.ok(now.font >= kMinimumFont, `${where}: the font is ${now.font} px`);
      console.log(`landscape 844x390: the screen's font is ${now.font.toFixed(1)} px`);
    }
    await page.context().close();
  }
}

async function visitWithTapsAndText(t) {
  const {door, browser} = await h.openDoor(t);
  const [wide, tall] = await Promise.all(
      [phone.phonePage(browser, phone.kLandscape), phone.phonePage(browser, phone.kPortrait)]);
  await Promise.all([wide.goto(door.url), tall.goto(door.url)]);
  const [wideKeys, tallKeys] = await Promise.all([phone.phoneKeys(wide), phone.phoneKeys(tall)]);

  // On its side: the members list and back, then the three parts' application; upright, the
  // artist's application.
  const browsing = [
    {what: 'the menu', shown: ['main menu'], inputs: [{key: 'ArrowDown'}, {key: 'Enter'}]},
    {what: 'the members list', shown: [' members '], inputs: [{key: 'Escape'}]},
    {what: 'the menu again', shown: ['main menu'], inputs: [{key: 'ArrowUp'}]},
  ];
  // Both leave by Esc on the menu after their application: the session's end delivers it.
  const thenLeave = (steps) =>
      [...steps.slice(0, -1),
       {...steps[steps.length - 1], inputs: [{key: 'Escape'}]},
       {what: 'the exit', shown: ['Coded by Vexon of ZelvoranthiquE'], inputs: []},
  ];
  await Promise.all([
    typeApplication(wide, thenLeave([...browsing, ...kThreeParts]), 'landscape', wideKeys),
    typeApplication(tall, thenLeave(kArtistOnly), 'portrait', tallKeys),
  ]);
  assert.ok(
      await h.waitFor(() => h.descendants(door.pid).length === 0, 30),
      `sessions left: ${JSON.stringify(h.descendants(door.pid))}`);
  expectSpooled(door, 'Zr0J', 'three_parts.app.txt');
  expectSpooled(door, 'Nova', 'artist_only.app.txt');
}

test(
    'the key bar and the phone keyboard send what a terminal\'s keys send', {timeout: 120000},
    keyBarSendsTerminalKeys);
test(
    'on a phone the screen fills the width, the font stays legible, the keys are big',
    {timeout: 120000}, fitsThePhone);
test(
    'taps and typed text alone take a phone through the menu and two applications',
    {timeout: 480000}, visitWithTapsAndText);
