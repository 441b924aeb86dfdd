// The page in Firefox: the title in the served font at desktop and phone sizes, every character
// in its cell, Tab leaving the screen, a silent link noticed and the same session taken up again,
// and on a touch screen the phone's layout with its key bar. Skips when firefox-esr is missing
// (scripts/deps.sh installs it).
'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('../testing/harness');
const {worstGlyph, kMostDrift} = require('../testing/cell_grid');
const {openRelay} = require('../testing/relay');
const {firefoxThere, launchFirefox} = require('../testing/firefox');

const skip = firefoxThere() ? false : 'firefox-esr is not installed (scripts/deps.sh installs it)';
const status = (page) => page.$eval('#status', (line) => line.textContent);

async function waitForStatus(page, pattern, seconds, what) {
  const there = await h.waitFor(async () => pattern.test(await status(page)), seconds);
  assert.ok(there, `${what}: the status line says "${await status(page)}"`);
}

async function doorAndFirefox(t, {touch = false} = {}) {
  const relay = await openRelay();
  const door = await h.startDoor({env: {QEL_WEB_HOSTS: relay.host}});
  relay.start(door.port);
  const browser = await launchFirefox({touch});
  t.after(async () => {
    await browser.close();
    relay.close();
    await door.stop();
  });
  return {relay, door, browser, url: `http://${relay.host}/`};
}

test('Firefox: the title, Tab out of the screen, a lost link taken up', {skip, timeout: 120000},
     async (t) => {
       const {relay, door, browser, url} = await doorAndFirefox(t);
       const page = await browser.newPage();
       await page.setViewport({width: 1100, height: 800});
       await page.goto(url);
       await h.waitForScreen(page, ['press any key...'], 30, 'the title');
       assert.ok(await page.evaluate(() => document.fonts.check('20px "QelMono"')));
       for (const [width, height] of [[640, 400], [1600, 1000], [1100, 800]]) {
         await page.setViewport({width, height});
         await new Promise((resolve) => setTimeout(resolve, 500));
         const drawn = await page.evaluate(() => {
           const screen = window.term.element.querySelector('.xterm-screen');
           return {width: screen.offsetWidth, height: screen.offsetHeight,
                   cols: window.term.cols, rows: window.term.rows};
         });
         assert.deepEqual([drawn.cols, drawn.rows], [80, 25]);
         assert.ok(drawn.width <= width && drawn.height <= height, JSON.stringify(drawn));
         const worst = await worstGlyph(page);
         assert.ok(worst.drift <= kMostDrift, `${width}x${height}: ${JSON.stringify(worst)}`);
       }

       const focused = () => page.evaluate(() => (document.activeElement === window.term.textarea ?
           'screen' : document.activeElement.closest('#to-text') ? 'link' : 'elsewhere'));
       assert.equal(await focused(), 'screen');
       await page.keyboard.down('Shift');
       await page.keyboard.press('Tab');
       await page.keyboard.up('Shift');
       assert.equal(await focused(), 'link');
       await page.keyboard.press('Tab');
       assert.equal(await focused(), 'screen');

       await page.keyboard.press('Enter');
       await h.waitForScreen(page, ['main menu'], 30, 'the menu');
       const stalled = Date.now();
       relay.stall();
       await waitForStatus(page, /connection was lost|connected again/, 15, 'a silent link');
       assert.ok(Date.now() - stalled < 9000, `noticed after ${Date.now() - stalled} ms`);
       await waitForStatus(page, /connected again/, 15, 'the link back');
       assert.match(door.log(), /taken up again/);
       await h.waitForScreen(page, ['main menu'], 10, 'the menu again');
     });

test('Firefox on a touch screen: the phone layout and its key bar', {skip, timeout: 60000},
     async (t) => {
       const {browser, url} = await doorAndFirefox(t, {touch: true});
       const page = await browser.newPage();
       await page.setViewport({width: 844, height: 390});
       await page.goto(url);
       await h.waitForScreen(page, ['press any key...'], 30, 'the title');
       const layout = await page.evaluate(() => {
         const bar = document.getElementById('keys');
         const screen = document.getElementById('screen').getBoundingClientRect();
         return {
           touch: document.documentElement.classList.contains('touch'),
           bar: !bar.hidden && bar.getBoundingClientRect().height >= 44,
           landmark: bar.tagName === 'SECTION' && bar.getAttribute('aria-label') !== null,
           width: screen.width,
         };
       });
       assert.deepEqual(
           {touch: layout.touch, bar: layout.bar, landmark: layout.landmark},
           {touch: true, bar: true, landmark: true});
       assert.ok(Math.abs(layout.width - 844) < 2, `the screen is ${layout.width} px wide`);
       const worst = await worstGlyph(page);
       assert.ok(worst.drift <= kMostDrift, `844x390: ${JSON.stringify(worst)}`);
       // The key bar's Enter leaves the title as a key would.
       await page.click('#keys button[data-key="enter"]');
       await h.waitForScreen(page, ['main menu'], 30, 'the menu');
     });
