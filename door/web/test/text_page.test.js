// The text version: reached from the page's link, its session is the runner's line mode on a
// dumb terminal, its log shows the session's lines as plain text (no escape sequence, no markup),
// its field sends whole lines, and the status line ends with the runner's last word. axe-core
// finds nothing serious on it or on the screen page. With a runner that has the line mode, a
// whole application typed as lines arrives byte for byte.
'use strict';

const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const path = require('node:path');
const {test} = require('node:test');
const h = require('../testing/harness');
const phone = require('../testing/phone');
const {seriousViolations, outsideLandmarks} = require('../testing/axe');
const {expectSpooled, kThreePartsAsLines} = require('../testing/application_steps');

const kLineRunner = path.join(__dirname, 'fixtures', 'line_runner');

async function logLines(page) {
  return page.$$eval(
      '#log p', (blocks) => blocks.flatMap((block) => block.textContent.split('\n')));
}

// Waits until the log's last lines are LAST; fails with the whole log if they never are.
async function waitForLog(page, last, what, seconds = 15) {
  let lines = [];
  const there = await h.waitFor(async () => {
    lines = await logLines(page);
    return JSON.stringify(lines.slice(-last.length)) === JSON.stringify(last);
  }, seconds);
  assert.ok(
      there, `${what}: the log does not end in ${JSON.stringify(last)}:\n|${lines.join('\n|')}`);
}

async function sendLine(page, line) {
  await page.fill('#line', line);
  await page.press('#line', 'Enter');
}

async function textPagePlumbing(t) {
  const {door, browser} = await h.openDoor(t, {env: {QEL_WEB_RUNNER: kLineRunner}});
  const context = await browser.newContext({bypassCSP: true});  // for axe's script
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));

  // The screen page's link leads here (the stand-in runs there too: its line is on the screen).
  await page.goto(door.url);
  await page.getByRole('link', {name: 'text version (screen readers)'}).click();
  await page.waitForURL(`${door.url}text`);
  await waitForLog(page, ['started with --lines TERM=dumb', 'Your handle: '], 'the question');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'line');
  assert.deepEqual(await seriousViolations(page), [], 'the text page');

  await sendLine(page, 'Vexon');
  await waitForLog(
      page,
      [
        'started with --lines TERM=dumb',
        'Your handle: Vexon',  // the terminal's echo of the line
        'Hello, Vexon! <b>not bold</b>',
        'qel: the application reached the group',
      ],
      'the answer');
  assert.equal(await page.locator('#log b').count(), 0, 'markup from the session was rendered');
  // Lines that came together are one addition to the log, which a screen reader reads whole
  // (it skips additions that follow each other quickly); the question, once answered, leaves its
  // paragraph and heads the next one (here alone: the answer's reply comes 300 ms later).
  assert.deepEqual(
      await page.$$eval('#log p', (blocks) => blocks.slice(0, 2).map((block) => block.textContent)),
      ['started with --lines TERM=dumb', 'Your handle: Vexon']);
  assert.equal(
      await h.endOfSession(page, 10),
      'The application reached the group. The session has ended. Reload the page to visit again.');
  assert.ok(await page.isDisabled('#line'), 'the field still takes answers');
  assert.deepEqual(problems, []);
}

async function screenPageAccessible(t) {
  const {door, browser} = await h.openDoor(t);
  for (const options
           of [{viewport: {width: 1000, height: 700}},
               {viewport: phone.kPortrait, isMobile: true, hasTouch: true}]) {
    const context = await browser.newContext({...options, bypassCSP: true});
    const page = await context.newPage();
    await page.goto(door.url);
    await h.waitForScreen(page, ['press any key...'], 30, 'the title');
    await h.settle(page);  // a screen fading in has every contrast on its way
    assert.deepEqual(await seriousViolations(page), [], `the title at ${JSON.stringify(options)}`);
    assert.deepEqual(await outsideLandmarks(page), [], `the title at ${JSON.stringify(options)}`);
    await (options.hasTouch ? phone.tapKey(page, 'enter') : page.keyboard.press('Enter'));
    await h.waitForScreen(page, ['main menu'], 30, 'the menu');
    await h.settle(page);
    assert.deepEqual(await seriousViolations(page), [], `the menu at ${JSON.stringify(options)}`);
    await context.close();
  }
}

// Whether the runner of this build has the line mode.
function runnerHasLines() {
  const runner =
      process.env.QEL_WEB_RUNNER || path.resolve(__dirname, '..', '..', '..', 'build', 'qel');
  try {
    return execFileSync(runner, ['--help'], {encoding: 'utf8'}).includes('--lines');
  } catch {
    return false;
  }
}

// Waits until the log has not changed for a moment: the program waits for the next line.
async function settled(page) {
  let before = null;
  const quiet = await h.waitFor(async () => {
    await new Promise((resolve) => setTimeout(resolve, 300));
    const now = JSON.stringify(await logLines(page));
    const same = now === before;
    before = now;
    return same;
  }, 30);
  assert.ok(quiet, 'the log never settles');
}

async function applicationAsLines(t) {
  const {door, browser} = await h.openDoor(t);
  const context = await browser.newContext({bypassCSP: true});
  const page = await context.newPage();
  await page.goto(`${door.url}text`);
  await settled(page);
  for (const line of kThreePartsAsLines) {
    await sendLine(page, line);
    await settled(page);
  }
  assert.deepEqual(await seriousViolations(page), [], 'the text page after an application');
  await h.endOfSession(page, 30);
  expectSpooled(door, 'Zr0J', 'three_parts.app.txt');
}

test(
    'the text page runs the line mode, shows plain lines, sends whole lines', {timeout: 60000},
    textPagePlumbing);
test(
    'axe-core finds no serious violation on the screen page, desktop or phone', {timeout: 60000},
    screenPageAccessible);
test(
    'an application typed as lines in the text page arrives byte for byte',
    {timeout: 240000, skip: runnerHasLines() ? false : 'the runner has no --lines'},
    applicationAsLines);
