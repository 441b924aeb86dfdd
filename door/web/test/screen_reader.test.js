// A real screen reader on the text page: orca (speaking through speech-dispatcher and espeak-ng)
// listens while a whole application is typed through the page, in Firefox and in Chromium, and
// every line of the page's log must have been said, in order. Skips when a piece of the screen
// reader is missing (scripts/deps.sh installs them).
'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const h = require('../testing/harness');
const {expectSpooled, kThreePartsAsLines} = require('../testing/application_steps');
const {firefoxThere} = require('../testing/firefox');
const {missingPiece, startScreenReader, linesNotHeard} = require('../testing/screen_reader');

const missing = missingPiece();
const skip = missing ? `${missing} is not installed (scripts/deps.sh installs it)` : false;

const logLines = (page) =>
    page.$$eval('#log p', (blocks) => blocks.flatMap((block) => block.textContent.split('\n')));

// Waits until the log has not changed for a moment and orca has said nothing new meanwhile.
async function settled(page, reader) {
  let before = null;
  const quiet = await h.waitFor(async () => {
    await new Promise((resolve) => setTimeout(resolve, 400));
    const now = JSON.stringify([await logLines(page), reader.said().length]);
    const same = now === before;
    before = now;
    return same;
  }, 30);
  assert.ok(quiet, 'the log never settles');
}

// Browsers on orca's display, with their accessibility on, not headless (a headless browser
// tells the accessibility bus nothing).
const kBrowsers = [
  {
    name: 'Firefox',
    there: firefoxThere,
    // Still misses a few lines now and then: reported, not yet failing the run.
    todo: 'Firefox: orca still misses a few lines at times',
    async open(env) {
      const puppeteer = require('puppeteer-core');
      const browser = await puppeteer.launch({
        browser: 'firefox',
        executablePath: process.env.QEL_WEB_FIREFOX || '/usr/bin/firefox-esr',
        headless: false,
        env,
        extraPrefsFirefox: {
          'app.update.enabled': false,
          'browser.shell.checkDefaultBrowser': false,
          'datareporting.policy.dataSubmissionEnabled': false,
          'toolkit.telemetry.enabled': false,
          'accessibility.force_disabled': -1,
        },
      });
      const [page] = await browser.pages();
      return {browser, page};
    },
  },
  {
    name: 'Chromium',
    there: () => true,
    // Passed in most full runs, missed lines in one: reported, not yet failing the run.
    todo: 'Chromium: orca missed lines in one full run of the suite',
    async open(env) {
      const {chromium} = require('playwright-core');
      const browser = await chromium.launch({
        executablePath: process.env.QEL_WEB_CHROMIUM || '/usr/bin/chromium',
        headless: false,
        env,
        args: [
          '--disable-gpu', '--disable-background-networking', '--disable-component-update',
          '--disable-sync', '--no-first-run', '--force-renderer-accessibility'
        ],
      });
      const page = await browser.newPage();
      return {browser, page};
    },
  },
];

for (const engine of kBrowsers) {
  test(
      `orca hears every line of an application typed in ${engine.name}, in order`, {
        skip: skip || (engine.there() ? false : `${engine.name} is not installed`),
        todo: engine.todo || false,
        timeout: 300000
      },
      async (t) => {
        const door = await h.startDoor();
        t.after(() => door.stop());
        const reader = await startScreenReader();
        t.after(() => reader.stop());
        const {browser, page} = await engine.open(reader.env);
        t.after(() => browser.close());

        await page.goto(`${door.url}text`);
        await page.click('#line');  // the page, not the browser's own bar, has the focus
        await settled(page, reader);
        for (const line of kThreePartsAsLines) {
          await page.evaluate((text) => (document.getElementById('line').value = text), line);
          await page.focus('#line');
          await page.keyboard.press('Enter');
          await settled(page, reader);
        }
        const ended = () => page.$eval('#line', (field) => field.disabled);
        assert.ok(
            await h.waitFor(ended, 30),
            `the session never ends; the log ends:\n|${
                (await logLines(page)).slice(-8).join('\n|')}`);
        expectSpooled(door, 'Zr0J', 'three_parts.app.txt');
        await reader.quiet(20);  // the last lines' speech
        const lines = await logLines(page);
        const said = reader.said();
        const missed = linesNotHeard(lines, said);
        assert.deepEqual(
            missed, [],
            `${missed.length} of ${lines.length} lines not heard in ` +
                `order; orca said:\n|${said.join('\n|')}`);
      });
}
