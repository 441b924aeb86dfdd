// Keys on their way to a terminal that takes them slowly: a FIFO (64 KiB of room, read by the
// test) stands in for the session's terminal, so that writes come back partial and with EAGAIN.
'use strict';

const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {test} = require('node:test');
const {KeyInput, kHeldHigh} = require('../lib/key_input');

function fifo(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-web-keys-'));
  t.after(() => fs.rmSync(dir, {recursive: true, force: true}));
  const file = path.join(dir, 'terminal');
  execFileSync('mkfifo', [file]);
  // Read-write, so that opening does not wait for a reader; non-blocking, as a pty's master is.
  const writer = fs.openSync(file, fs.constants.O_RDWR | fs.constants.O_NONBLOCK);
  const reader = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  t.after(() => {
    fs.closeSync(writer);
    fs.closeSync(reader);
  });
  return {writer, reader};
}

function readAvailable(fd) {
  const chunk = Buffer.alloc(16 * 1024);
  const parts = [];
  for (;;) {
    try {
      const n = fs.readSync(fd, chunk);
      if (n === 0) break;
      parts.push(Buffer.from(chunk.subarray(0, n)));
    } catch (error) {
      if (error.code === 'EAGAIN') break;
      throw error;
    }
  }
  return Buffer.concat(parts);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test(
    'keys wait for open(), hold the socket past the mark and arrive whole and in order',
    async (t) => {
      const {writer, reader} = fifo(t);
      const holds = [];
      const keys = new KeyInput(writer, (full) => holds.push(full));
      // Frames of odd sizes with a running pattern, 5 times the mark in all.
      const frames = [];
      let total = 0;
      for (let i = 0; total < 5 * kHeldHigh; ++i) {
        const frame = Buffer.alloc(1000 + ((i * 7919) % 40000), 0);
        for (let j = 0; j < frame.length; ++j) frame[j] = (total + j) % 251;
        frames.push(frame);
        total += frame.length;
      }
      keys.push(frames[0]);
      await sleep(50);
      assert.equal(readAvailable(reader).length, 0, 'written before open()');
      keys.open();
      for (const frame of frames.slice(1)) keys.push(frame);
      assert.deepEqual(holds, [true]);

      const received = [];
      let got = 0;
      for (let round = 0; got < total && round < 500; ++round) {
        await sleep(25);  // past the retry after a full FIFO
        const part = readAvailable(reader);
        received.push(part);
        got += part.length;
      }
      assert.ok(Buffer.concat(received).equals(Buffer.concat(frames)), 'keys lost or reordered');
      assert.deepEqual(holds, [true, false]);
      assert.equal(keys.held, 0);
    });

test('keys after close() are dropped and release a held socket', async (t) => {
  const {writer, reader} = fifo(t);
  const holds = [];
  const keys = new KeyInput(writer, (full) => holds.push(full));
  keys.open();
  keys.push(Buffer.alloc(3 * kHeldHigh, 0x61));
  await sleep(50);
  keys.close();
  keys.push(Buffer.from('late'));
  await sleep(50);
  assert.deepEqual(holds, [true, false]);
  const written = readAvailable(reader);
  await sleep(100);
  assert.equal(readAvailable(reader).length, 0, 'written after close()');
  assert.ok(written.length < 3 * kHeldHigh && !written.includes('late'));
});
