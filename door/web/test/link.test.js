// The page on a bad link and with the keyboard alone: Tab leaves the screen and the text version's
// link comes first; a link that goes silent is noticed within seconds; a lost link comes back to
// the same session, at every step of an application, which then arrives byte for byte; only the
// page that holds a session's token takes it up; and a visitor whose session the door cut short
// (stopped, runner killed, the wait over) is told that an unsent application's answers are gone.
'use strict';

const assert = require('node:assert/strict');
const {test} = require('node:test');
const WebSocket = require('ws');
const h = require('../testing/harness');
const {openRelay} = require('../testing/relay');
const {kArtistOnly, expectSpooled} = require('../testing/application_steps');

const kNotKept = 'The answers of an application not yet sent were not kept.';

// A door behind a relay, a browser, and a page on the relay's address.
async function pageBehindRelay(t, env = {}) {
  const relay = await openRelay();
  const door = await h.startDoor({env: {QEL_WEB_HOSTS: relay.host, ...env}});
  relay.start(door.port);
  const browser = await h.launchBrowser();
  t.after(async () => {
    await browser.close();
    relay.close();
    await door.stop();
  });
  const page = await browser.newPage({viewport: {width: 1000, height: 700}});
  await page.goto(`http://${relay.host}/`);
  await h.waitForScreen(page, ['press any key...'], 30, 'the title');
  return {relay, door, page};
}

const status = (page) => page.textContent('#status');
const takenUp = (door) => (door.log().match(/taken up again/g) || []).length;

async function waitForStatus(page, pattern, seconds, what) {
  const there = await h.waitFor(async () => pattern.test(await status(page)), seconds);
  assert.ok(there, `${what}: the status line says "${await status(page)}"`);
}

test('Tab leaves the screen, and the text version comes first', {timeout: 60000}, async (t) => {
  const {door, browser} = await h.openDoor(t);
  const page = await browser.newPage();
  await page.goto(door.url);
  await h.waitForScreen(page, ['press any key...'], 30, 'the title');
  const focused = () => page.evaluate(() => {
    const at = document.activeElement;
    return at === window.term.textarea ? 'screen' : at.closest('#to-text') ? 'link' : at.tagName;
  });
  assert.equal(await focused(), 'screen');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'link');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'screen');
  await page.keyboard.press('Tab');
  assert.notEqual(await focused(), 'screen', 'Tab stays in the screen');
  // The Tabs went to the browser, not to qel: the title still waits for its key.
  await h.waitForScreen(page, ['press any key...'], 5, 'the title after the Tabs');
  // The link is what a keyboard meets first: the first of the page's places to go.
  const first = await page.evaluate(() => {
    const places = Array.from(document.querySelectorAll('a[href], button, input, textarea'))
                       .filter((place) => place.getClientRects().length > 0 || place === window.term.textarea);
    return places[0].closest('#to-text') !== null;
  });
  assert.ok(first, 'the text version\'s link is not the first place to go');
});

test(
    'a silent link is noticed in seconds and the same session goes on', {timeout: 90000},
    async (t) => {
      const {relay, door, page} = await pageBehindRelay(t);
      await page.keyboard.press('Enter');
      await h.waitForScreen(page, ['main menu'], 30, 'the menu');
      await h.settle(page);
      const stalled = Date.now();
      relay.stall();
      await waitForStatus(page, /connection was lost|connected again/, 15, 'a silent link');
      const noticed = (Date.now() - stalled) / 1000;
      assert.ok(noticed < 9, `the dead link was noticed after ${noticed} s`);
      await waitForStatus(page, /connected again/, 15, 'the link back');
      assert.equal(takenUp(door), 1);
      // The same session: still on the menu, where the arrow moves on.
      await h.waitForScreen(page, ['main menu'], 10, 'the menu again');
      await page.keyboard.press('Escape');
      await h.waitForScreen(page, ['Coded by Vexon of ZelvoranthiquE'], 30, 'the exit');
      await waitForStatus(page, /session has ended/, 20, 'the end');
      assert.doesNotMatch(await status(page), /not kept/);
    });

test(
    'links cut at every step of an application: it arrives byte for byte', {timeout: 300000},
    async (t) => {
      const {relay, door, page} = await pageBehindRelay(t);
      let cuts = 0;
      const cutAndWait = async (what) => {
        relay.cut();
        ++cuts;
        assert.ok(
            await h.waitFor(() => takenUp(door) === cuts, 20), `${what}: not taken up again`);
        await waitForStatus(page, /connected again/, 10, what);
      };
      await cutAndWait('on the title');
      await page.keyboard.press('Enter');
      for (const step of kArtistOnly) {
        await h.waitForScreen(page, step.shown, 60, step.what);
        await h.settle(page);
        await cutAndWait(step.what);
        await h.waitForScreen(page, step.shown, 20, `${step.what}, drawn again`);
        for (const input of step.inputs) {
          if (input.key)
            await page.keyboard.press(input.key);
          else
            await page.keyboard.type(input.text);
        }
      }
      await h.waitForScreen(page, ['main menu'], 30, 'the menu after the application');
      await page.keyboard.press('Escape');
      await waitForStatus(page, /has reached the group\. The session has ended\./, 30, 'the end');
      expectSpooled(door, 'Nova', 'artist_only.app.txt');
    });

test('only the holder of a session\'s token takes it up', {timeout: 60000}, async (t) => {
  const door = await h.startDoor();
  t.after(() => door.stop());
  const url = `ws://127.0.0.1:${door.port}/session`;
  const open = (query) => {
    const socket = new WebSocket(url + query);
    const said = {texts: [], closed: new Promise((resolve) => socket.on('close', resolve))};
    socket.on('message', (data, binary) => binary || said.texts.push(data.toString()));
    socket.on('error', () => {});
    return {socket, said};
  };
  const first = open('?resume=new');
  assert.ok(await h.waitFor(() => first.said.texts.length > 0, 10), 'no token');
  const token = /^resume ([0-9a-f]{32})$/.exec(first.said.texts[0])[1];
  const started = (door.log().match(/session of .* started/g) || []).length;

  // A wrong token, one digit off, or none at all: no session, and the first goes on.
  const wrong = token.slice(0, -1) + (token.endsWith('0') ? '1' : '0');
  for (const guess of [wrong, 'new'.repeat(11), '']) {
    const other = open(`?resume=${guess}`);
    if (guess === '') {
      other.socket.close();
      continue;
    }
    assert.equal(await other.said.closed, 4001, guess);
  }
  assert.equal(first.socket.readyState, WebSocket.OPEN);
  // The token's holder, on a second link: it gets the session, the first link is closed.
  const second = open(`?resume=${token}`);
  assert.equal(await first.said.closed, 4000);
  assert.ok(await h.waitFor(() => second.said.texts.includes('resumed'), 10));
  assert.equal((door.log().match(/session of .* started/g) || []).length, started);
  second.socket.close();
});

test(
    'a session the door cuts short says the unsent answers are gone', {timeout: 120000},
    async (t) => {
      // The runner killed: the session broke off.
      const {door, browser} = await h.openDoor(t);
      const page = await browser.newPage();
      await page.goto(door.url);
      await h.waitForScreen(page, ['press any key...'], 30, 'the title');
      const runner = h.descendants(door.pid).find((p) => p.command === 'qel');
      assert.ok(runner, JSON.stringify(h.descendants(door.pid)));
      process.kill(runner.pid, 'SIGKILL');
      await waitForStatus(page, /broke off/, 20, 'a killed runner');
      assert.match(await status(page), new RegExp(`broke off\\. ${kNotKept}`));

      // The wait for a lost link over: the session is gone when the link comes back.
      const behind = await pageBehindRelay(t, {QEL_WEB_RESUME_SECONDS: '1'});
      behind.relay.refusing = true;
      behind.relay.cut();
      await new Promise((resolve) => setTimeout(resolve, 3000));
      behind.relay.refusing = false;
      await waitForStatus(behind.page, /could not be taken up/, 30, 'the wait over');
      assert.match(await status(behind.page), new RegExp(kNotKept));

      // The door stopped mid-form.
      const second = await browser.newPage();
      await second.goto(door.url);
      await h.waitForScreen(second, ['press any key...'], 30, 'the title');
      await second.keyboard.press('Enter');
      await h.waitForScreen(second, ['main menu'], 30, 'the menu');
      await door.stop();
      await waitForStatus(second, /door was stopped/, 30, 'a stopped door');
      assert.match(await status(second), new RegExp(kNotKept));
    });
