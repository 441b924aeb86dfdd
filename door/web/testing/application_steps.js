// The applications the web door's tests type, as steps of what the screen shows and what is
// typed then, for the answers of the end-to-end fixtures (tests/e2e/fixtures), and the typing of
// such steps in a page.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const h = require('./harness');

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

// The answers of the three parts' fixture, as a line mode applicant types them: Enter at the
// title, the menu's choice 3, each answer a line (the address one character over the limit), y at
// each page's question, the parts by number, q at the menu.
const kThreePartsAsLines = [
  ['', '3'],  // the title, the menu
  [
    'Z\u00e9-r0!', 'J\u00fcrgen Wolf', '', 'Flat 9, 1234 Long Lane, Old Harbour, Westmarch.X', '23',
    '01.02.1974', 'y'
  ],
  [
    'Fuzion, Kosmic Rays, Dune Lab and Inner Space',
    'zr0@harbour.example.org or 2:345/67.8 fidonet.', 'student', '486DX2/66, GUS', 'tracking',
    'none', 'y'
  ],
  ['1 2 3'],
  ['3', 'FT2', 'techno', 'GUS', '', 'y'],
  ['5', 'pixel', 'ET4000', 'DPaint', 'hi', 'y'],
  ['Dark Side', '23-07', 'Maximus', '1200', 'y'],
  ['150', '28800', 'none', 'bye', 'y'],
  ['q'],
].flat();

// A desktop's keyboard in PAGE: keys by their names, text one character at a time.
function desktopKeys(page) {
  return {press: (key) => page.keyboard.press(key), type: (text) => page.keyboard.type(text)};
}

// Runs the steps in one tab from the title on: each waits for its screen as long as the typing
// before it needs, then types its inputs at once (qel keeps keys typed ahead, in order), with
// KEYS ({press(name), type(text)}: a desktop's keyboard unless given).
async function typeApplication(page, steps, name, keys = desktopKeys(page)) {
  await h.waitForScreen(page, ['press any key...'], 30, `${name}: the title`);
  await keys.press('Enter');
  let seconds = 30;
  for (const step of steps) {
    await h.waitForScreen(page, step.shown, seconds, `${name}: ${step.what}`);
    for (const input of step.inputs) {
      if (input.key)
        await keys.press(input.key);
      else
        await keys.type(input.text);
    }
    seconds = secondsFor(step.inputs);
  }
}

// Asserts that the spool holds qel-TAG.app with the bytes of the end-to-end FIXTURE.
function expectSpooled(door, tag, fixture) {
  const file = h.spooledApplication(door.spool, tag);
  assert.ok(file, `no qel-${tag}.app in the spool: ${fs.readdirSync(door.spool)}\n${door.log()}`);
  const difference = h.firstDifference(fs.readFileSync(file), h.applicationFixture(fixture));
  assert.equal(difference, '', `${file} differs from ${fixture} at ${difference}`);
}

module.exports = {
  kThreeParts,
  kArtistOnly,
  kThreePartsAsLines,
  typeApplication,
  expectSpooled,
};
