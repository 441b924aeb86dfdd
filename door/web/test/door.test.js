// The door as an object: two doors in one process keep apart (their own port, sessions and
// limits), a stop with no visitor resolves at once, and a stopped door takes no connection while
// the other still serves.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {test} = require('node:test');
const {parseOptions} = require('../lib/options');
const {loadStaticFiles} = require('../lib/static_files');
const {createDoor} = require('../lib/door');

// Resolves with the status of GET `target` on `port`, or the error's code when it fails.
function get(port, target) {
  return new Promise((resolve) => {
    const request = http.get({host: '127.0.0.1', port, path: target, agent: false}, (response) => {
      response.resume();
      response.on('end', () => resolve(response.statusCode));
    });
    request.on('error', (error) => resolve(error.code));
  });
}

test('two doors in one process keep apart and stop on their own', async (t) => {
  const spool = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-door-'));
  t.after(() => fs.rmSync(spool, {recursive: true, force: true}));
  const open = () => {
    const config = parseOptions(['0', spool]);
    return createDoor(config, loadStaticFiles(config.font));
  };
  const first = open();
  const second = open();
  const [a, b] = await Promise.all([first.listen(), second.listen()]);
  assert.notEqual(a, b);
  for (const port of [a, b]) {
    assert.equal(await get(port, '/'), 200, `the page on ${port}`);
    assert.equal(await get(port, '//['), 400, `an unparsable path on ${port}`);
  }
  assert.equal(await first.stop(), true, 'a stop with no visitor');
  assert.equal(await get(a, '/'), 'ECONNREFUSED', 'the stopped door');
  assert.equal(await get(b, '/'), 200, 'the other door goes on');
  assert.equal(await second.stop(), true);
});

test(
    'a door listens on QEL_WEB_ADDRESS and refuses a setting that is not an address', async (t) => {
      const spool = fs.mkdtempSync(path.join(os.tmpdir(), 'qel-door-'));
      const saved = {...process.env};
      t.after(() => {
        process.env = saved;
        fs.rmSync(spool, {recursive: true, force: true});
      });
      process.env.QEL_WEB_ADDRESS = '127.0.0.2';
      process.env.QEL_WEB_PROXIES = '10.0.0.5, ::ffff:10.0.0.6';
      const config = parseOptions(['0', spool]);
      assert.deepEqual([...config.proxies], ['10.0.0.5', '10.0.0.6']);
      const door = createDoor(config, loadStaticFiles(config.font));
      const port = await door.listen();
      assert.equal(door.server.address().address, '127.0.0.2');
      assert.equal(await get(port, '/'), 'ECONNREFUSED', 'not on 127.0.0.1');
      await door.stop();
      for (const [name, value] of [
               ['QEL_WEB_ADDRESS', 'localhost'], ['QEL_WEB_ADDRESS', '10.0.0.1:80'],
               ['QEL_WEB_PROXIES', '10.0.0.5,proxy.example.org'],
               ['QEL_WEB_PROXIES', '10.0.0.0/8']]) {
        process.env = {...saved, [name]: value};
        assert.throws(() => parseOptions(['0', spool]), new RegExp(name), `${name}=${value}`);
      }
    });
