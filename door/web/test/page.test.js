// The page in a real browser: what it loads (only from the door), the title screen in its
// terminal, 80x25 kept at any window size, keys reaching qel, and Esc ending the visit.
'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('../testing/harness');
const {worstGlyph, kMostDrift} = require('../testing/cell_grid');

// The text-mode light grey of the menu's highlight, as the cell's 24-bit background.
const kHighlight = (170 << 16) | (170 << 8) | 170;

// The text of the cells drawn on the highlight's background, on the row where they hold letters
// (the menu item); '' if none.
async function highlightedItem(page) {
  return page.evaluate((highlight) => {
    const buffer = window.term.buffer.active;
    for (let y = 0; y < window.term.rows; ++y) {
      const line = buffer.getLine(buffer.viewportY + y);
      let text = '';
      for (let x = 0; x < window.term.cols; ++x) {
        const cell = line.getCell(x);
        if (cell.isBgRGB() && cell.getBgColor() === highlight) text += cell.getChars();
      }
      if (/[a-z]/i.test(text)) return text.trim();
    }
    return '';
  }, kHighlight);
}

async function expectHighlight(page, item) {
  const there = await h.waitFor(async () => (await highlightedItem(page)).includes(item), 10);
  assert.ok(there, `the highlight is on "${await highlightedItem(page)}", not on ${item}`);
}

// The terminal's grid and its drawn size against the window's.
async function layout(page) {
  return page.evaluate(() => {
    const screen = window.term.element.querySelector('.xterm-screen');
    return {
      cols: window.term.cols,
      rows: window.term.rows,
      width: screen.offsetWidth,
      height: screen.offsetHeight,
      windowWidth: window.innerWidth,
      windowHeight: window.innerHeight,
      fontSize: window.term.options.fontSize,
    };
  });
}

async function titleScaleAndKeys(t) {
  const {door, browser} = await h.openDoor(t);
  const page = await browser.newPage({viewport: {width: 1100, height: 800}});
  const requests = [];
  const problems = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
  page.on('pageerror', (error) => problems.push(error.message));

  await page.goto(door.url);
  assert.equal(await page.title(), 'ZelvoranthiquE info disk');
  assert.match(await page.textContent('#leave'), /Esc on the main menu leaves/);
  await h.waitForScreen(
      page, ['info & membership application tool', 'press any key...'], 30, 'the title');
  assert.ok(
      await page.evaluate(() => document.fonts.check('20px "QelMono"')),
      'the served font is not in use');

  // Smaller and larger windows: the same grid, drawn inside the window, at a font size to
  // match, every character in its cell.
  const sizes = [];
  for (const [width, height] of [[640, 400], [1600, 1000], [1100, 800]]) {
    await page.setViewportSize({width, height});
    await h.waitFor(async () => (await layout(page)).windowWidth === width, 5);
    await new Promise((resolve) => setTimeout(resolve, 300));  // the next frame refits
    const now = await layout(page);
    assert.deepEqual([now.cols, now.rows], [80, 25]);
    assert.ok(
        now.width <= width && now.height <= height, `${width}x${height}: ${JSON.stringify(now)}`);
    assert.ok(
        now.width > width * 0.7 || now.height > height * 0.6,
        `${width}x${height}: the screen is small: ${JSON.stringify(now)}`);
    const worst = await worstGlyph(page);
    assert.ok(worst.drift <= kMostDrift, `${width}x${height}: ${JSON.stringify(worst)}`);
    sizes.push(now.fontSize);
  }
  assert.ok(sizes[0] < sizes[2] && sizes[2] < sizes[1], `font sizes ${sizes}`);

  // Any key leaves the title; arrows move the highlight; Enter opens an item, Esc comes back.
  await page.keyboard.press('Enter');
  await h.waitForScreen(page, ['main menu'], 30, 'the menu');
  await expectHighlight(page, 'How to contact');
  await page.keyboard.press('ArrowDown');
  await expectHighlight(page, 'Members list');
  await page.keyboard.press('Enter');
  await h.waitForScreen(page, [' members '], 30, 'the members list');
  await page.keyboard.press('Escape');
  await h.waitForScreen(page, ['main menu'], 30, 'the menu after the members list');
  await expectHighlight(page, 'Members list');
  await page.keyboard.press('ArrowUp');
  await expectHighlight(page, 'How to contact');
  await page.keyboard.press('Shift+KeyP');  // capital P moves like Down
  await expectHighlight(page, 'Members list');

  // Esc on the menu: the credits, and the end of the session.
  await page.keyboard.press('Escape');
  await h.waitForScreen(
      page, ['Coded by Vexon of ZelvoranthiquE', 'Screens drawn by Morkh'], 30, 'the exit');
  assert.ok(
      await h.waitFor(async () => /session has ended/.test(await page.textContent('#status')), 10));
  // No application was written: nothing of the screens is taken for the runner's word.
  assert.equal(
      await page.textContent('#status'), 'The session has ended. Reload the page to visit again.');

  const foreign = requests.filter((url) => !url.startsWith(door.url));
  assert.deepEqual(foreign, [], 'requests beyond the door');
  assert.deepEqual(problems, [], 'errors in the page');
}

test(
    'the page shows the title from its own server, scales at 80x25 and takes qel\'s keys',
    {timeout: 120000}, titleScaleAndKeys);
