// The visitors of the door hosts' test: COUNT visitors, half over SSH (a real ssh client on a
// forced terminal) and half over the web door's WebSocket, started evenly over SPREAD seconds
// through the balancer at LB, each from one of the source addresses given, each typing a short
// application under its own handle (its file's tag) and leaving with Esc. Writes one JSON line
// per visitor to RESULTS: its kind, handle, source address, start and end (ms since the epoch),
// and whether its session ended with the line that its application reached the group.
//   node visitors.js LB COUNT SPREAD RESULTS SSH_DIR ADDRESS...
// SSH_DIR holds client_key and known_hosts for the balancer's name.
'use strict';

const {spawn} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const WebSocket = require(path.resolve(__dirname, '..', '..', 'door', 'web', 'node_modules', 'ws'));

const kVisitSeconds = 150;  // a visitor still there after this is ended and counted as failed
const kArrived = 'has reached the group';

// The keys of a short application from the title on, as the SSH door's end-to-end tests type it
// (capital P moves down, K says Yes; no escape sequence until the Esc that leaves).
function keysFor(handle) {
  return '\r' +
      'PP\r' + handle + '\r' +
      '\r'.repeat(5) + 'K\r' +
      '\r'.repeat(6) + 'K\r' +
      ' \r' +
      '3\r' +
      '\r'.repeat(4) + 'K\r';
}

function sshVisit(visitor, lb, sshDir) {
  return new Promise((resolve) => {
    const child = spawn(
        'ssh',
        [
          '-tt',
          '-b',
          visitor.from,
          '-p',
          '2222',
          '-i',
          path.join(sshDir, 'client_key'),
          '-o',
          `UserKnownHostsFile=${path.join(sshDir, 'known_hosts')}`,
          '-o',
          'StrictHostKeyChecking=yes',
          '-o',
          'BatchMode=yes',
          '-o',
          'ConnectTimeout=20',
          '-o',
          'LogLevel=ERROR',
          `${visitor.user}@${lb}`,
        ],
        {env: {...process.env, TERM: 'xterm-256color'}, stdio: ['pipe', 'pipe', 'pipe']});
    let output = '';
    let typed = false;
    const timer = setTimeout(() => child.kill('SIGKILL'), kVisitSeconds * 1000);
    child.stdin.on('error', () => {});  // a session cut off: the keys have nowhere to go
    child.stdout.on('data', (chunk) => {
      output += chunk.toString('latin1');
      if (!typed && output.includes('press')) {
        typed = true;
        child.stdin.write(keysFor(visitor.handle));
        setTimeout(() => child.stdin.write('\x1b'), 300);
      }
    });
    child.stderr.on('data', (chunk) => (output += chunk.toString('latin1')));
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({status: signal ? `signal ${signal}` : `status ${code}`, output});
    });
  });
}

function webVisit(visitor, lb) {
  return new Promise((resolve) => {
    const socket = new WebSocket(`ws://${lb}:8080/session`, {localAddress: visitor.from});
    let output = '';
    let typed = false;
    const timer = setTimeout(() => socket.terminate(), kVisitSeconds * 1000);
    socket.on('message', (data) => {
      output += Buffer.from(data).toString('latin1');
      if (!typed && output.includes('press')) {
        typed = true;
        socket.send(keysFor(visitor.handle));
        setTimeout(() => socket.readyState === WebSocket.OPEN && socket.send('\x1b'), 300);
      }
    });
    socket.on('error', (error) => (output += `\n(error: ${error.message})`));
    socket.on('close', (code) => {
      clearTimeout(timer);
      resolve({status: `close ${code}`, output});
    });
  });
}

async function main() {
  const [lb, countText, spreadText, results, sshDir, ...addresses] = process.argv.slice(2);
  const count = Number(countText), spread = Number(spreadText) * 1000;
  const user = require('node:os').userInfo().username;
  const out = fs.openSync(results, 'w');
  const start = Date.now();
  const visits = [];
  for (let i = 0; i < count; ++i) {
    const kind = i % 2 === 0 ? 'ssh' : 'web';
    // Four letters and digits, unique: the tag of the visitor's file.
    const handle = (kind === 'ssh' ? 'S' : 'W') + i.toString(36).toUpperCase().padStart(3, '0');
    const visitor = {kind, handle, from: addresses[i % addresses.length], user};
    const delay = start + (spread * i) / count - Date.now();
    visits.push(new Promise((resolve) => setTimeout(resolve, Math.max(0, delay))).then(async () => {
      visitor.started = Date.now();
      const {status, output} =
          kind === 'ssh' ? await sshVisit(visitor, lb, sshDir) : await webVisit(visitor, lb);
      visitor.ended = Date.now();
      visitor.status = status;
      visitor.arrived = output.includes(kArrived);
      visitor.typed = output.includes('press');
      // The last of what it saw, as plain text, for a failure's message: escape sequences out.
      visitor.tail =
          // eslint-disable-next-line no-control-regex
          output.slice(-300).replace(/\x1b\[[0-9;?]*[A-Za-z]/g, '').replace(/[^\x20-\x7e]/g, ' ');
      fs.writeSync(out, JSON.stringify(visitor) + '\n');
    }));
  }
  await Promise.all(visits);
  fs.closeSync(out);
}

main().catch((error) => {
  console.error(`visitors: ${error.stack}`);
  process.exit(1);
});
