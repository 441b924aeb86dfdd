// The page's status line at the end of a session repeats the runner's last line, "qel: ..." (where
// the application went), also when the terminal wrapped it over two rows, and nothing of the
// screens above it. A runner of the test's own prints each case's bytes and ends, so that the
// lines a full disk or several applications make are shown without them.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {test} = require('node:test');
const h = require('../testing/harness');

const kEnded = 'The session has ended. Reload the page to visit again.';

const kCases = [
  {
    what: 'one application',
    output: 'a screen\r\nqel: your application qel-Nova.app has reached the group.\r\n',
    status: `Your application qel-Nova.app has reached the group. ${kEnded}`,
  },
  {
    what: 'kept for later, wrapped over two rows',
    output: '\x1b[2J\x1b[25;1H' +
        'qel: your application could not be stored yet; it is kept and will be delivered later.\r\n',
    status: 'Your application could not be stored yet; it is kept and will be delivered later. ' +
        kEnded,
  },
  {
    what: 'said after the cursor was left mid-row',
    output: '\x1b[24;1HCoded by Vexon of ZelvoranthiquE   ' +
        'qel: your applications qel-AbCd.app and qel-AbCd.1.app have reached the group.\r\n',
    status: `Your applications qel-AbCd.app and qel-AbCd.1.app have reached the group. ${kEnded}`,
  },
  {
    what: 'a "qel: " line above the last one',
    output: 'qel: your application qel-Fake.app has reached the group.\r\nCoded by Vexon\r\n',
    status: kEnded,
  },
  {what: 'nothing said', output: '\x1b[2J\x1b[1;1HCoded by Vexon of ZelvoranthiquE\r\n', status: kEnded},
];

test('the status line repeats the runner\'s last line', {timeout: 120000}, async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-web-status-'));
  t.after(() => fs.rmSync(dir, {recursive: true, force: true}));
  const runner = path.join(dir, 'runner');
  const output = path.join(dir, 'output');
  fs.writeFileSync(runner, `#!/bin/sh\nexec cat ${output}\n`, {mode: 0o755});
  const {door, browser} = await h.openDoor(t, {env: {QEL_WEB_RUNNER: runner}});
  for (const {what, output: bytes, status} of kCases) {
    fs.writeFileSync(output, bytes);
    const page = await browser.newPage();
    await page.goto(door.url);
    assert.ok(
        await h.waitFor(async () => /session has ended/.test(await page.textContent('#status')), 20),
        `${what}: ${await page.textContent('#status')}`);
    assert.equal(await page.textContent('#status'), status, what);
    await page.close();
  }
});
