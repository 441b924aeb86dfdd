// Takes the README's pictures of the web door in headless chromium: the page with the title, the
// menu with "Application form" highlighted, and general page 1 filled in with the prompt "Is it
// correct:", the same moments as the xterm pictures; and a phone (chromium's mobile emulation)
// upright and on its side at the menu, with the key bar. Writes docs/web/{title,menu,form,
// phone_portrait,phone_landscape}.png. Needs a build (build/qel) and door/web/setup.
// Usage: node door/web/testing/take_screenshots.js
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');
const phone = require('./phone');

const kOut = path.resolve(__dirname, '..', '..', '..', 'docs', 'web');

async function shot(page, name) {
  const file = path.join(kOut, `${name}.png`);
  await page.screenshot({path: file});
  console.log(`wrote ${path.relative(process.cwd(), file)}`);
}

// The page on a phone held as VIEWPORT says, at the menu with "Application form" highlighted,
// reached by taps on the key bar.
async function phoneShot(browser, url, viewport, name) {
  const page = await phone.phonePage(browser, viewport);
  await page.goto(url);
  await h.waitForScreen(page, ['press any key...'], 30, `${name}: the title`);
  await phone.tapKey(page, 'enter');
  await h.waitForScreen(page, ['main menu'], 30, `${name}: the menu`);
  await phone.tapKey(page, 'down');
  await phone.tapKey(page, 'down');
  await h.settle(page);
  await shot(page, name);
  await page.context().close();
}

async function main() {
  fs.mkdirSync(kOut, {recursive: true});
  const door = await h.startDoor();
  const browser = await h.launchBrowser();
  try {
    const page = await browser.newPage({viewport: {width: 1000, height: 680}});
    await page.goto(door.url);
    await h.waitForScreen(page, ['press any key...'], 30, 'the title');
    await h.settle(page);
    await shot(page, 'title');
    await page.keyboard.press('Enter');
    await h.settle(page);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await h.settle(page);
    await shot(page, 'menu');
    await page.keyboard.press('Enter');
    await h.settle(page);
    const answers =
        ['Vexon', 'Mark Vexon', '+12 345 678 90', 'Shell Road 7, Zelvorantown', '21', '1977-03-14'];
    for (const answer of answers) {
      await page.keyboard.type(answer);
      await page.keyboard.press('Enter');
    }
    await h.waitForScreen(page, ['Is it correct:'], 60, 'the prompt');
    await h.settle(page);
    await shot(page, 'form');
    await phoneShot(browser, door.url, phone.kPortrait, 'phone_portrait');
    await phoneShot(browser, door.url, phone.kLandscape, 'phone_landscape');
  } finally {
    await browser.close();
    await door.stop();
  }
}

main().catch((error) => {
  console.error(`take_screenshots: ${error.message}`);
  process.exit(1);
});
