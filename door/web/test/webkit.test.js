// The page in WebKit (WebKitGTK, the engine of Safari): the title in the served font, 80x25 kept
// inside the window at three sizes with every character in its cell, Tab leaving the screen, and a silent link noticed and the same
// session taken up again. Skips when WebKitWebDriver is missing (scripts/deps.sh installs it).
'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const {Key} = require('selenium-webdriver');
const h = require('../testing/harness');
const {worstGlyph, kMostDrift} = require('../testing/cell_grid');
const {openRelay} = require('../testing/relay');
const {webkitThere, launchWebKit} = require('../testing/webkit');

const skip = webkitThere() ? false : 'webkit2gtk-driver is not installed (scripts/deps.sh installs it)';

// The harness's page functions take a page with evaluate(); a WebDriver session runs scripts.
function asPage(driver) {
  return {evaluate: (fn, arg) => driver.executeScript(`return (${fn})(arguments[0]);`, arg)};
}

test('WebKit: the title, 80x25 at any size, Tab out of the screen, a lost link taken up',
     {skip, timeout: 120000}, async (t) => {
       const relay = await openRelay();
       const door = await h.startDoor({env: {QEL_WEB_HOSTS: relay.host}});
       relay.start(door.port);
       const browser = await launchWebKit();
       t.after(async () => {
         await browser.quit();
         relay.close();
         await door.stop();
       });
       const {driver} = browser;
       const page = asPage(driver);
       await driver.get(`http://${relay.host}/`);
       await h.waitForScreen(page, ['press any key...'], 30, 'the title');
       assert.ok(await page.evaluate(() => document.fonts.check('20px "QelMono"')));
       for (const [width, height] of [[640, 400], [1600, 1000], [1100, 800]]) {
         await driver.manage().window().setRect({width, height});
         await new Promise((resolve) => setTimeout(resolve, 600));
         const drawn = await page.evaluate(() => {
           const screen = window.term.element.querySelector('.xterm-screen');
           return {width: screen.offsetWidth, height: screen.offsetHeight, cols: window.term.cols,
                   rows: window.term.rows, innerWidth: window.innerWidth,
                   innerHeight: window.innerHeight};
         });
         assert.deepEqual([drawn.cols, drawn.rows], [80, 25]);
         assert.ok(drawn.width <= drawn.innerWidth && drawn.height <= drawn.innerHeight,
                   JSON.stringify(drawn));
         const worst = await worstGlyph(page);
         assert.ok(worst.drift <= kMostDrift, `${width}x${height}: ${JSON.stringify(worst)}`);
       }

       const focused = () => page.evaluate(() => (document.activeElement === window.term.textarea ?
           'screen' : document.activeElement.closest('#to-text') ? 'link' : 'elsewhere'));
       assert.equal(await focused(), 'screen');
       await driver.actions().sendKeys(Key.TAB).perform();  // on past the page's end, to its start
       assert.equal(await focused(), 'link');
       await h.waitForScreen(page, ['press any key...'], 5, 'the title after the Tab');

       await driver.executeScript('window.term.focus()');
       await driver.actions().sendKeys(Key.ENTER).perform();
       await h.waitForScreen(page, ['main menu'], 30, 'the menu');
       const status = () => page.evaluate(() => document.getElementById('status').textContent);
       const stalled = Date.now();
       relay.stall();
       assert.ok(await h.waitFor(async () => /lost|again/.test(await status()), 15), await status());
       assert.ok(Date.now() - stalled < 9000, `noticed after ${Date.now() - stalled} ms`);
       assert.ok(await h.waitFor(async () => /connected again/.test(await status()), 15),
                 await status());
       await h.waitForScreen(page, ['main menu'], 10, 'the menu again');
     });
