// The connection cap's choice of whom to drop: never a connection with a request being answered
// or a session, the oldest waiting one first, a new one only when all are busy.
'use strict';

const assert = require('node:assert/strict');
const {EventEmitter} = require('node:events');
const {test} = require('node:test');
const {ConnectionCap, connectionCap} = require('../lib/connection_cap');

function fakeSocket(name) {
  const socket = new EventEmitter();
  socket.name = name;
  socket.destroyed = false;
  socket.destroy = () => {
    socket.destroyed = true;
    socket.emit('close');
  };
  return socket;
}

const dropped = (sockets) => sockets.filter((s) => s.destroyed).map((s) => s.name);

test('at the cap the oldest waiting connection makes room; busy ones stay', () => {
  const cap = new ConnectionCap(3);
  const [session, slow, page, next, last] =
      ['session', 'slow', 'page', 'next', 'last'].map(fakeSocket);
  cap.admit(session);
  cap.busy(session);
  cap.admit(slow);
  cap.admit(page);
  cap.busy(page);
  cap.idle(page);  // answered: now the newest waiting
  cap.admit(next);
  assert.deepEqual(dropped([session, slow, page, next]), ['slow']);
  cap.admit(last);
  assert.deepEqual(dropped([session, slow, page, next, last]), ['slow', 'page']);
  cap.busy(next);
  cap.busy(last);
  const refused = fakeSocket('refused');
  cap.admit(refused);  // everyone busy: the newcomer goes
  assert.deepEqual(dropped([session, next, last, refused]), ['refused']);
  session.destroy();  // a session's end frees its place
  const after = fakeSocket('after');
  cap.admit(after);
  assert.equal(after.destroyed, false);
  assert.equal(cap.open.size, 3);
});

test('the cap leaves room for the sessions within the open-file limit', () => {
  const cases = [
    // wanted, sessions, open-file limit, cap
    [2048, 256, 20000, 2048],
    [2048, 256, 1024, 704],
    [2048, 256, 300, 16],
    [2048, 256, Infinity, 2048],
  ];
  for (const [wanted, sessions, limit, expected] of cases)
    assert.equal(
        connectionCap(wanted, sessions, limit), expected,
        JSON.stringify([wanted, sessions, limit]));
});
