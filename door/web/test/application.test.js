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

// One thing typed: text (as a person types it, one character at a time) or a key by its name.
const type = (text) => ({text});
const press = (key) => ({key});
const kYes =
    [press('ArrowLeft'), press('Enter')];  // the page's prompt: Left is Yes, Enter takes it

// Each answer typed (nothing for an empty one) and closed by Enter; the last Enter opens the
// prompt.
function answers(list) {
  return list.flatMap(
      (answer) => (answer === '' ? [press('Enter')] : [type(answer), press('Enter')]));
}

// qel echoes a character in 400 ms and a Backspace in 300 ms: twice that per input, and room
// for the fades (1.9 s each way) on a slow machine.
function secondsFor(inputs) {
  return inputs.reduce(
      (seconds, input) => seconds + (input.key ? 0.6 : 0.8 * input.text.length), 20);
}

const kAddress47 = 'Flat 9, 1234 Long Lane, Old Harbour, Westmarch.';
const kGroups45 = 'Fuzion, Kosmic Rays, Dune Lab and Inner Space';
const kNet46 = 'zr0@harbour.example.org or 2:345/67.8 fidonet.';

// three_parts.app.txt: all three parts, with a Backspace, a dropped 48th character, a No at the
// prompt, non-ASCII letters, and Alt+D tagging a part as Space does.
const kThreeParts = [
  {
    what: 'the menu',
    shown: ['main menu'],
    inputs: [press('ArrowDown'), press('ArrowDown'), press('Enter')]
  },
  {
    what: 'general page 1',
    shown: ['general questions  1/2', 'Pleaze answer thiz questions :'],
    inputs: [
      type('Z\u00e9-r0!x'),
      press('Backspace'),
      press('Enter'),
      type('J\u00fcrgen Wolf'),
      press('Enter'),
      press('Enter'),
      type(kAddress47 + 'X'),
      press('Enter'),
      type('23'),
    ],
  },
  {
    what: 'general page 1 after the address',
    shown: ['[Z\u00e9-r0!\u00b7', `[${kAddress47}]`, '[23\u00b7'],
    inputs: [
      press('Enter'),
      type('01.02.1973'),
      press('Enter'),
      press('Enter'),  // Enter alone answers No: back in the date of birth
      press('Backspace'),
      type('4'),
      press('Enter'),
      ...kYes,
    ],
  },
  {
    what: 'general page 2',
    shown: ['general questions  2/2'],
    inputs:
        [...answers([kGroups45, kNet46, 'student', '486DX2/66, GUS', 'tracking', 'none']), ...kYes],
  },
  {
    what: 'the part selection',
    shown: ['As those do u want to join us ?'],
    inputs: [
      press('Space'), press('ArrowDown'), press('Alt+KeyD'), press('ArrowDown'), press('Space'),
      press('Enter')
    ],
  },
  {
    what: 'the musician page',
    shown: ['...musicians reg part...'],
    inputs: [...answers(['3', 'FT2', 'techno', 'GUS', '']), ...kYes]
  },
  {
    what: 'the artist page',
    shown: ['..artists reg part..'],
    inputs: [...answers(['5', 'pixel', 'ET4000', 'DPaint', 'hi']), ...kYes]
  },
  {
    what: 'distro page 1',
    shown: ['distro  1/2'],
    inputs: [...answers(['Dark Side', '23-07', 'Maximus', '1200']), ...kYes]
  },
  {
    what: 'distro page 2',
    shown: ['distro  2/2'],
    inputs: [...answers(['150', '28800', 'none', 'bye']), ...kYes]
  },
  {what: 'the menu after the application', shown: ['main menu'], inputs: []},
];

// artist_only.app.txt: the artist part alone, most answers empty.
const kArtistOnly = [
  {
    what: 'the menu',
    shown: ['main menu'],
    inputs: [press('ArrowDown'), press('ArrowDown'), press('Enter')]
  },
  {
    what: 'general page 1',
    shown: ['general questions  1/2'],
    inputs: [...answers(['Nova7', 'Q', '', '', '', '']), ...kYes]
  },
  {
    what: 'general page 2',
    shown: ['general questions  2/2'],
    inputs: [...answers(['', '', '', '', '', '']), ...kYes]
  },
  {
    what: 'the part selection',
    shown: ['As those do u want to join us ?'],
    inputs: [press('ArrowDown'), press('Space'), press('Enter')]
  },
  {
    what: 'the artist page',
    shown: ['..artists reg part..'],
    inputs: [...answers(['1', '', '', '', '']), ...kYes]
  },
  {what: 'the menu after the application', shown: ['main menu'], inputs: []},
];

// Runs the steps in one tab: each waits for its screen as long as the typing before it needs,
// then types its inputs at once (qel keeps keys typed ahead, in order).
async function typeApplication(page, steps, name) {
  await h.waitForScreen(page, ['press any key...'], 30, `${name}: the title`);
  await page.keyboard.press('Enter');
  let seconds = 30;
  for (const step of steps) {
    await h.waitForScreen(page, step.shown, seconds, `${name}: ${step.what}`);
    for (const input of step.inputs) {
      if (input.key)
        await page.keyboard.press(input.key);
      else
        await page.keyboard.type(input.text);
    }
    seconds = secondsFor(step.inputs);
  }
}

function expectSpooled(door, tag, fixture) {
  const file = h.spooledApplication(door.spool, tag);
  assert.ok(file, `no qel-${tag}.app in the spool: ${fs.readdirSync(door.spool)}\n${door.log()}`);
  const difference = h.firstDifference(fs.readFileSync(file), h.applicationFixture(fixture));
  assert.equal(difference, '', `${file} differs from ${fixture} at ${difference}`);
}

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
