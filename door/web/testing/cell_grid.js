// Where the page's terminal draws each character against its 80x25 grid of cells: every
// character's box, as the browser lays it out, should start and end where its cell does. Works
// with any driver whose page runs a function (playwright, puppeteer, WebDriver).
'use strict';

const assert = require('node:assert/strict');

// The worst character: how far (in cells) its box's left or right edge lies from its cell's, its
// row and column, and the text around it. Runs in the page: the renderer draws each row as a
// line of spans whose text holds one character per cell.
function worstGlyphInPage() {
  const term = window.term;
  const screen = term.element.querySelector('.xterm-screen').getBoundingClientRect();
  const cell = screen.width / term.cols;
  const rows = term.element.querySelectorAll('.xterm-rows > div');
  const worst = {drift: 0, row: -1, column: -1, text: '', cell, characters: 0, cells: term.cols * term.rows};
  const range = document.createRange();
  rows.forEach((row, y) => {
    const left = row.getBoundingClientRect().left;
    const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
    let column = 0;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let i = 0; i < node.length; ++i, ++column) {
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const box = range.getBoundingClientRect();
        const start = left + column * cell;
        const drift = Math.max(Math.abs(box.left - start), Math.abs(box.right - start - cell)) / cell;
        ++worst.characters;
        if (drift > worst.drift) {
          Object.assign(worst, {drift, row: y, column, text: node.data.slice(i, i + 12)});
        }
      }
    }
  });
  return worst;
}

// PAGE's worst character (see above) through its evaluate(), once every cell is measured.
async function worstGlyph(page) {
  const worst = await page.evaluate(worstGlyphInPage);
  assert.equal(worst.characters, worst.cells, `characters measured: ${JSON.stringify(worst)}`);
  return worst;
}

// How far a character may lie from its cell: a rounding of the layout, not a drift.
const kMostDrift = 0.1;

module.exports = {worstGlyph, kMostDrift};
