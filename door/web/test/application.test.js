// Applications typed in the page, two tabs at once, arrive in the spool byte for byte as the
// typed-in-tmux fixtures hold them, and the status line tells the visitor who stayed that the
// application reached the group; a tab closed after its application keeps the file and leaves
// no process and no session directory behind.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {test} = require('node:test');
const h = require('../testing/harness');
const {kThreeParts, kArtistOnly, typeApplication, expectSpooled} =
    require('../testing/application_steps');

async function twoTabsTwoApplications(t) {
  const {door, browser} = await h.openDoor(t);
  const context = await browser.newContext({viewport: {width: 1000, height: 700}});
  const [first, second] = [await context.newPage(), await context.newPage()];
  await Promise.all([first.goto(door.url), second.goto(door.url)]);

  // The one leaves by Esc; the other's tab is closed on the menu, its file written already.
  const leaveByEsc = async () => {
    await typeApplication(first, kThreeParts, 'three parts');
    await first.keyboard.press('Escape');
    await h.waitForScreen(first, ['Coded by Vexon of ZelvoranthiquE'], 30, 'three parts: the exit');
    // The status line says what the runner said last: where the application went.
    const told = 'Your application qel-Zr0J.app has reached the group. The session has ended.';
    assert.ok(
        await h.waitFor(async () => (await first.textContent('#status')).startsWith(told), 20),
        `status: ${await first.textContent('#status')}`);
  };
  const closeTab = async () => {
    await typeApplication(second, kArtistOnly, 'artist only');
    await second.close();
  };
  await Promise.all([leaveByEsc(), closeTab()]);

  assert.ok(
      await h.waitFor(() => h.descendants(door.pid).length === 0, 30),
      `processes left: ${JSON.stringify(h.descendants(door.pid))}`);
  assert.deepEqual(h.sessionDirectories(door.state), []);
  expectSpooled(door, 'Zr0J', 'three_parts.app.txt');
  expectSpooled(door, 'Nova', 'artist_only.app.txt');
  // The runner's index names each file with the visitor's address the door gave it.
  const index = fs.readFileSync(path.join(door.spool, 'index.jsonl'), 'utf8').trim().split('\n');
  assert.deepEqual(index.map((line) => JSON.parse(line).tag).sort(), ['Nova', 'Zr0J']);
  for (const line of index) assert.equal(JSON.parse(line).remote, '127.0.0.1', line);
}

test(
    'two tabs type two applications at once; both land in the spool byte-exact', {timeout: 420000},
    twoTabsTwoApplications);
