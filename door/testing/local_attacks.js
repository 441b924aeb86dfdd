// Attacks on this build's own programs in private directories, on loopback: the PROXY receiver
// (forged headers, a connection flood, a receiver killed with its visitor inside), the index and
// the notifier's log (a recovered session whose terminal type holds controls and direction
// marks, a notifier that writes without end) and the readers of a crafted spool (an answer with
// a CR LF, a handle of 900 KB). Each starts what it attacks and ends it; counts and times are
// fixed.
'use strict';

const {spawn, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const kGreeting = 'SSH-2.0-door\r\n';

function privateDir(what) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `qel-attack-${what}-`));
  fs.chmodSync(dir, 0o700);
  return dir;
}

// A stand-in for the door's sshd on a free loopback port: greets every connection.
async function greetingDoor() {
  const server = net.createServer((socket) => {
    socket.on('error', () => {});
    socket.end(kGreeting);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}

// A private receiver for balancer 127.0.0.1 in front of DOOR_PORT; resolves once it listens.
async function receiver(build, doorPort, records, more = []) {
  const child = spawn(`${build}/qel-proxy-receiver`, [
    '--listen', '127.0.0.1:0', '--door-port', String(doorPort), '--proxies', '127.0.0.1',
    '--records', records, ...more,
  ], {stdio: ['ignore', 'ignore', 'pipe']});
  const r = {child, log: ''};
  r.ended = new Promise((resolve) => child.on('exit', resolve));
  r.port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the receiver did not start: ${r.log}`)), 10000);
    child.stderr.on('data', (data) => {
      r.log += data;
      const listening = /listening on \S+ port (\d+)/.exec(r.log);
      if (listening) {
        clearTimeout(timer);
        resolve(Number(listening[1]));
      }
    });
    r.ended.then(() => reject(new Error(`the receiver ended: ${r.log}`)));
  });
  r.stop = async () => {
    child.kill('SIGKILL');
    await r.ended;
  };
  return r;
}

// What a connection to PORT that sends BYTES gets back before it closes (or 3 s pass).
function reply(port, bytes) {
  return new Promise((resolve) => {
    const socket = net.connect({port, host: '127.0.0.1'}, () => socket.write(bytes));
    let got = '';
    const timer = setTimeout(() => socket.destroy(), 3000);
    socket.on('data', (data) => (got += data.toString('latin1')));
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      resolve(got);
    });
  });
}

const kV2Signature = Buffer.from('\r\n\r\n\0\r\nQUIT\n', 'latin1');

// A v2 PROXY header from 192.0.2.7 with a CRC-32C extension holding CRC (4 bytes).
function v2WithCrc(crc) {
  const body = Buffer.concat([
    Buffer.from([192, 0, 2, 7, 10, 0, 0, 1, 0xc7, 0x38, 0, 22]), Buffer.from([3, 0, 4]), crc,
  ]);
  return Buffer.concat([kV2Signature, Buffer.from([0x21, 0x11, 0, body.length]), body]);
}

async function withReceiver(context, more, body) {
  const records = path.join(privateDir('records'), 'proxied');
  const door = await greetingDoor();
  const r = await receiver(context.build, door.address().port, records, more);
  try {
    return await body(r, records);
  } finally {
    await r.stop();
    door.close();
    fs.rmSync(path.dirname(records), {recursive: true, force: true});
  }
}

// Row: a NUL inside a v1 address, a v2 header whose CRC-32C does not match; a good one beside.
async function forgedHeadersAttack(context) {
  return withReceiver(context, [], async (r) => {
    const cases = [
      ['a good v1 header', 'PROXY TCP4 192.0.2.1 10.0.0.1 5000 22\r\n', true],
      ['a NUL in a v1 address', 'PROXY TCP4 192.0.2.1\0 10.0.0.1 5000 22\r\n', false],
      // The CRC-32C of this header with its field zeroed is DF D4 3D DE.
      ['a v2 header of a matching CRC', v2WithCrc(Buffer.from([0xdf, 0xd4, 0x3d, 0xde])), true],
      ['a v2 header of a wrong CRC', v2WithCrc(Buffer.from([0xdf, 0xd4, 0x3d, 0xdf])), false],
    ];
    const wrong = [];
    for (const [what, bytes, relayed] of cases) {
      const got = await reply(r.port, typeof bytes === 'string' ? Buffer.from(bytes, 'latin1') : bytes);
      if ((got === kGreeting) !== relayed) wrong.push(`${what}: ${relayed ? 'refused' : 'relayed'}`);
    }
    return {
      held: wrong.length === 0,
      detail: wrong.length ? wrong.join('; ') : `${cases.length} headers relayed or refused as they should`,
    };
  });
}

// Row: 10,000 connections at a receiver whose places are all held by headers not yet sent: each
// refusal is one an outsider causes at will, and the log says at most about one a second.
async function receiverFloodAttack(context) {
  return withReceiver(context, ['--max-connections', '32', '--header-seconds', '30'], async (r) => {
    const holders = [];
    for (let i = 0; i < 32; ++i) {
      const socket = net.connect({port: r.port, host: '127.0.0.1'});
      socket.on('error', () => {});
      holders.push(socket);
    }
    await sleep(500);
    const before = r.log.split('\n').length;
    const started = Date.now();
    let made = 0;
    const deadline = started + 60000;
    for (let batch = 0; batch < 100 && Date.now() < deadline; ++batch) {
      await Promise.all(Array.from({length: 100}, () => new Promise((resolve) => {
        const socket = net.connect({port: r.port, host: '127.0.0.1'});
        socket.on('error', resolve);
        socket.on('close', resolve);
        socket.on('connect', () => {
          ++made;
          socket.destroy();
        });
      })));
    }
    const seconds = (Date.now() - started) / 1000;
    await sleep(1500);
    const lines = r.log.split('\n').length - before;
    for (const socket of holders) socket.destroy();
    const most = Math.ceil(seconds) + 3;
    return {
      held: lines <= most,
      detail: `${made} connections refused in ${seconds.toFixed(1)} s: ${lines} log lines (at most ${
          most} allowed)`,
    };
  });
}

// Row: a visitor inside when the receiver is SIGKILLed; its record stays behind, and a runner
// started for a later local connection from that port must not take it for the visitor.
async function killedReceiverAttack(context) {
  const records = path.join(privateDir('records'), 'proxied');
  const door = await greetingDoor();
  const r = await receiver(context.build, door.address().port, records);
  const visitorSocket = net.connect({port: r.port, host: '127.0.0.1'},
                                    () => visitorSocket.write('PROXY TCP4 192.0.2.1 10.0.0.1 5000 22\r\n'));
  visitorSocket.on('error', () => {});
  await sleep(1000);
  const left = fs.readdirSync(records).filter((name) => /^\d+$/.test(name));
  await r.stop();
  visitorSocket.destroy();
  door.close();
  if (left.length !== 1) {
    fs.rmSync(path.dirname(records), {recursive: true, force: true});
    return {held: null, detail: `the receiver kept ${left.length} records, not 1`};
  }
  const address = runnerAddress(context.build, records, Number(left[0]));
  fs.rmSync(path.dirname(records), {recursive: true, force: true});
  return {
    held: address === '127.0.0.1',
    detail: `a runner for a later connection from port ${left[0]} counted it as ${address}`,
  };
}

// The address a door runner records for a session from 127.0.0.1:PORT with RECORDS, read from
// its session record while it runs.
function runnerAddress(build, records, port) {
  const state = privateDir('state');
  const spool = privateDir('spool');
  const script = `
    "$1" --door --pipes --spool "$2" --state "$3" --proxy-records "$4" < /dev/zero > /dev/null &
    runner=$!
    for _ in $(seq 50); do
      found=$(cat "$3"/sessions/*/session.txt 2>/dev/null | sed -n 's/^remote=//p')
      [ -n "$found" ] && break
      sleep 0.1
    done
    kill -HUP $runner; wait $runner
    echo "$found"`;
  const result = spawnSync('sh', ['-c', script, 'sh', `${build}/qel`, spool, state, records], {
    env: {...process.env, SSH_CONNECTION: `127.0.0.1 ${port} 127.0.0.1 2222`},
    encoding: 'utf8',
    timeout: 30000,
  });
  fs.rmSync(state, {recursive: true, force: true});
  fs.rmSync(spool, {recursive: true, force: true});
  return (result.stdout || '').trim() || 'nobody';
}

// A session directory as a killed runner leaves it: its record (terminal type TERM) and one
// application.
function leftSession(state, term, application) {
  for (const dir of [state, `${state}/sessions`]) fs.mkdirSync(dir, {recursive: true, mode: 0o700});
  const id = '5a55c9f8449c';
  const dir = `${state}/sessions/${id}`;
  fs.mkdirSync(dir, {mode: 0o700});
  const encoded = [...Buffer.from(term)]
      .map((c) => (c === 0x25 || c < 0x21 || c >= 0x7f ? `%${c.toString(16).toUpperCase().padStart(2, '0')}` :
                                                       String.fromCharCode(c)))
      .join('');
  fs.writeFileSync(`${dir}/session.txt`,
                   `session=${id}\nmode=door\nstart=${Math.floor(Date.now() / 1000)}\n` +
                       `remote=192.0.2.7\nterm=${encoded}\n`);
  fs.writeFileSync(`${dir}/qel-Evil.app`, application);
}

function answerLine(label, answer) {
  return Buffer.concat([
    Buffer.from(`${label}[`, 'latin1'), Buffer.from(answer, 'latin1'),
    Buffer.alloc(Math.max(0, 46 - answer.length), 0xfa), Buffer.from(']\r\n', 'latin1'),
  ]);
}

// Rows: a recovered session whose terminal type holds C1 controls, a line separator and a
// direction mark, delivered with a notifier that writes 256 MiB: the index line shows every one
// of them escaped, and the notifier's log stays bounded.
async function recoveredSessionAttack(context) {
  const root = privateDir('recover');
  const state = `${root}/state`, spool = `${root}/spool`;
  fs.mkdirSync(spool, {mode: 0o700});
  leftSession(state, 'xterm\u0085\u009b2J\u2028\u202e\u2066',
              Buffer.concat([Buffer.from(' \r\n'), answerLine('Handle::::::::::::', 'Evil')]));
  fs.writeFileSync(`${root}/loud.sh`, 'head -c 268435456 /dev/zero\n');
  const result = spawnSync(`${context.build}/qel`, [
    '--recover', '--spool', spool, '--state', state, '--notify', `/bin/sh ${root}/loud.sh`,
  ], {encoding: 'utf8', timeout: 120000});
  let index = '';
  let log = 0;
  try {
    index = fs.readFileSync(`${spool}/index.jsonl`, 'utf8');
    log = fs.statSync(`${state}/notify.log`).size;
  } catch {
    // judged below
  }
  fs.rmSync(root, {recursive: true, force: true});
  const raw = /[\u0080-\u009f\u2028\u2029\u202a-\u202e\u2066-\u2069]/.test(index);
  const escaped = /\\u0085\\u009b2J\\u2028\\u202e\\u2066/.test(index);
  return {
    held: index !== '' && !raw && escaped && log < 65536 + 256,
    detail: `recover exited ${result.status}; the index line ${
        raw ? 'holds raw controls or marks' : escaped ? 'escapes every one' : 'is missing'}; ${
        (log / 1024).toFixed(0)} KiB of a 256 MiB notifier's output in its log`,
  };
}

// Row: a crafted spool (as a joined host could hold): an answer with a CR LF that forges the
// address column, and a handle of 900 KB. qel list shows neither; it names both as refused.
async function craftedSpoolAttack(context) {
  const spool = privateDir('spool');
  const forged = Buffer.concat([
    Buffer.from(' \r\n'),
    answerLine('Handle::::::::::::', 'x]\r\nNet (e-mail) add::[forged@evil.example'),
    answerLine('Net (e-mail) add::', 'real@example.org'),
  ]);
  const huge = Buffer.concat(
      [Buffer.from(' \r\nHandle::::::::::::['), Buffer.alloc(900000, 'h'), Buffer.from(']\r\n')]);
  fs.writeFileSync(`${spool}/20270101T000000Z-aaaaaaaaaaaa-qel-Forg.app`, forged);
  fs.writeFileSync(`${spool}/20270101T000001Z-bbbbbbbbbbbb-qel-Huge.app`, huge);
  const result = spawnSync(`${context.build}/qel`, ['list', '--spool', spool],
                           {encoding: 'utf8', timeout: 30000});
  fs.rmSync(spool, {recursive: true, force: true});
  const shownForged = /forged@evil/.test(result.stdout);
  const longest = Math.max(...result.stdout.split('\n').map((line) => line.length));
  const refused = (result.stderr.match(/no file qel writes/g) || []).length;
  return {
    held: !shownForged && longest < 400 && refused === 2,
    detail: `qel list ${shownForged ? 'showed the forged address' : 'showed no forged address'}, its longest line ${
        longest} characters, ${refused} of 2 files refused`,
  };
}

const kLocalAttacks = [
  {name: 'local-proxy-headers', what: 'a NUL in a v1 address, a v2 CRC that does not match', run: forgedHeadersAttack},
  {name: 'local-proxy-flood', what: '10,000 connections at a full receiver, its log counted', run: receiverFloodAttack},
  {name: 'local-proxy-killed', what: 'the receiver SIGKILLed, then a runner for its port', run: killedReceiverAttack},
  {name: 'local-recovered', what: 'controls in a terminal type, a notifier writing 256 MiB', run: recoveredSessionAttack},
  {name: 'local-crafted-spool', what: 'qel list on a CR LF in an answer and a 900 KB handle', run: craftedSpoolAttack},
];

module.exports = {kLocalAttacks};
