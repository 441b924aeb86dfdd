// A phone for the web door's tests and pictures: chromium's mobile emulation (a phone's
// viewport, touch, no mouse), taps on the screen and on the key bar, and a phone keyboard's text:
// single characters as the keyboard inserts them, words as it composes them (the word growing
// letter by letter, then committed).
'use strict';

const kPortrait = {
  width: 390,
  height: 844
};
const kLandscape = {
  width: 844,
  height: 390
};

// A page in a new phone-like context of BROWSER with VIEWPORT.
async function phonePage(browser, viewport) {
  const context =
      await browser.newContext({viewport, isMobile: true, hasTouch: true, deviceScaleFactor: 2});
  return context.newPage();
}

// A tap in the middle of the page's screen (it opens the phone's keyboard).
async function tapScreen(page) {
  const box = await page.locator('#screen').boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
}

async function tapKey(page, name) { await page.tap(`#keys button[data-key="${name}"]`); }

// A word typed the way a phone keyboard with word suggestions types it.
async function compose(cdp, word) {
  const letters = Array.from(word);
  for (let end = 1; end < letters.length; ++end) {
    const text = letters.slice(0, end).join('');
    await cdp.send('Input.imeSetComposition', {text, selectionStart: end, selectionEnd: end});
  }
  await cdp.send('Input.insertText', {text: word});
}

// The key bar's names for the keys a desktop test presses by name.
const kBarKeys = {
  ArrowUp: 'up',
  ArrowDown: 'down',
  ArrowLeft: 'left',
  ArrowRight: 'right',
  Escape: 'esc',
};

// Keys as {press(name), type(text)} for the steps of an application, with only what a phone
// has: the key bar, and the phone keyboard's letters, Space, Enter and Backspace. Enter and
// Backspace take turns between the bar and the keyboard; Alt+letter, which tags a part as Space
// does, is typed as Space. The screen is tapped first, which opens the keyboard.
async function phoneKeys(page) {
  const cdp = await page.context().newCDPSession(page);
  await tapScreen(page);
  let turn = 0;
  return {
    async press(key) {
      if (kBarKeys[key]) return tapKey(page, kBarKeys[key]);
      if (key === 'Space' || key.startsWith('Alt+')) return page.keyboard.insertText(' ');
      if (key !== 'Enter' && key !== 'Backspace') throw new Error(`a phone has no key ${key}`);
      turn ^= 1;
      return turn ? tapKey(page, key.toLowerCase()) : page.keyboard.press(key);
    },
    async type(text) {
      if (/^\p{L}{2,}$/u.test(text)) return compose(cdp, text);
      for (const character of text) await page.keyboard.insertText(character);
    },
  };
}

module.exports = {
  kPortrait,
  kLandscape,
  phonePage,
  tapScreen,
  tapKey,
  compose,
  phoneKeys,
};
