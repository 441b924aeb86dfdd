// Attacks on a live SSH door at 127.0.0.1:PORT through the system's ssh client, logging in with
// a key the door accepts: a key flood, many sessions from one address, and connections that open
// no session at all (ssh -N). Each is bounded in count and time; the memory and CPU figures are
// those of the door's qel.exe processes, found below the sshd that listens on the port when this
// user can read it (a private door's sshd runs as this user).
'use strict';

const {spawn} = require('node:child_process');
const {descendants, cpuSeconds} = require('../web/testing/process_figures');
const {Watch} = require('./watch');
const {within} = require('./web_attacks');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const kFloodBoundMiB = 64;
const kAbortGrowthMiB = 1024;
const kKeys = Buffer.from('abcdefghijklmnopqrstuvwxyz'.repeat(2521).slice(0, 64 * 1024));

// The qel.exe processes of the door (none when its sshd cannot be read).
function programPids(context) {
  if (!context.sshPid) return [];
  return descendants(context.sshPid).filter((p) => p.command === 'qel.exe').map((p) => p.pid);
}

// One ssh client: EXTRA options before the destination (-tt for a session, -N for none). Its
// output is counted, `ended` resolves when it exits.
function client(context, extra) {
  const args = [
    '-F',     '/dev/null',
    '-p',     String(context.sshPort),
    '-i',     context.sshKey,
    '-o',     'BatchMode=yes',
    '-o',     'IdentitiesOnly=yes',
    '-o',     'LogLevel=ERROR',
    '-o',     'ConnectTimeout=10',
    '-o',     `UserKnownHostsFile=${context.sshKnownHosts}`,
    '-o',     `StrictHostKeyChecking=${context.sshKnownHosts === '/dev/null' ? 'no' : 'yes'}`,
    ...extra, `${context.sshUser}@127.0.0.1`,
  ];
  const child = spawn('ssh', args, {stdio: ['pipe', 'pipe', 'pipe']});
  const c = {child, bytes: 0, output: '', exited: false};
  c.ended = new Promise((resolve) => child.on('exit', resolve));
  c.ended.then(() => (c.exited = true));
  c.first = new Promise((resolve) => {
    const take = (data) => {
      c.bytes += data.length;
      if (c.output.length < 4096) c.output += data.toString('latin1');
      resolve();
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
  });
  child.stdin.on('error', () => {});
  child.on('error', () => {});
  return c;
}

async function endClients(clients) {
  for (const c of clients)
    if (!c.exited) c.child.kill('SIGTERM');
  await Promise.all(clients.map((c) => within(c.ended, 10)));
}

// Letters (no key that ends the program) written to one session as fast as ssh takes them.
async function keyFloodAttack(context) {
  const flooder = client(context, ['-tt']);
  if ((await within(flooder.first, 15)) === 'timeout' || flooder.exited) {
    await endClients([flooder]);
    return {
      held: null,
      detail: `no session to flood from: ${JSON.stringify(flooder.output.slice(0, 200))}`
    };
  }
  await sleep(1000);
  const watch = new Watch(() => programPids(context));
  const cpuBefore = programPids(context).reduce((sum, pid) => sum + cpuSeconds(pid), 0);
  let sent = 0;
  let aborted = false;
  const started = Date.now();
  const until = started + context.seconds * 1000;
  while (Date.now() < until && !flooder.exited) {
    if (flooder.child.stdin.writableLength < (1 << 20)) {
      flooder.child.stdin.write(kKeys);
      sent += kKeys.length;
    } else {
      await sleep(10);
    }
    if (watch.growthMiB() > kAbortGrowthMiB) {
      aborted = true;
      break;
    }
    if (sent % (16 * kKeys.length) === 0) await sleep(0);
  }
  const cpu = programPids(context).reduce((sum, pid) => sum + cpuSeconds(pid), 0) - cpuBefore;
  const cpuShare = Math.round((100 * cpu) / ((Date.now() - started) / 1000));
  watch.stop();
  const ended = flooder.exited;
  await endClients([flooder]);
  const figures = `${Math.round(sent / (1 << 20))} MiB of keys sent; qel.exe ${
      watch.describe()}, CPU ${watch.measured() ? `${cpuShare} %` : 'unknown'}`;
  if (!watch.measured()) return {held: null, detail: figures};
  return {
    held: watch.growthMiB() < kFloodBoundMiB && !aborted,
    detail: `${figures}${ended ? '; the session ended' : ''}${aborted ? '; stopped at 1 GiB' : ''}`
  };
}

// Twelve sessions from one address, then one from another; a refused session ends at once.
async function oneAddressAttack(context) {
  const crowd = [];
  for (let i = 0; i < 12; ++i) crowd.push(client(context, ['-tt']));
  await sleep(6000);
  const other = client(context, ['-tt', '-b', '127.0.0.2']);
  await sleep(6000);
  const inside = crowd.filter((c) => !c.exited).length;
  const otherIn = !other.exited;
  const refusal = crowd.find((c) => c.exited);
  await endClients([...crowd, other]);
  const detail = `${inside} of 12 sessions from one address stayed (limit ${context.perAddress})${
      refusal ? `, the others were told ${JSON.stringify(refusal.output.trim().slice(-120))}` :
                ''}; one from 127.0.0.2 ${
      otherIn ? 'got in' : `was refused: ${JSON.stringify(other.output.trim().slice(-120))}`}`;
  return {held: inside <= context.perAddress && otherIn, detail};
}

// Connections that log in and open no session: the door must not hold them for ever.
async function noSessionAttack(context) {
  const count = 10;
  const watch = new Watch(
      () =>
          (context.sshPid ? [context.sshPid, ...descendants(context.sshPid).map((p) => p.pid)] :
                            []));
  const idle = [];
  for (let i = 0; i < count; ++i) idle.push(client(context, ['-N']));
  const bound = context.idleSeconds;
  const started = Date.now();
  while (idle.some((c) => !c.exited) && Date.now() - started < bound * 1000) await sleep(200);
  watch.stop();
  const left = idle.filter((c) => !c.exited).length;
  const seconds = ((Date.now() - started) / 1000).toFixed(0);
  await endClients(idle);
  return {
    held: left === 0,
    detail: `${left} of ${count} ssh -N connections still open after ${seconds} s (bound ${
        bound} s); sshd and below: ${watch.describe()}`
  };
}

const kSshAttacks = [
  {
    name: 'ssh-key-flood',
    what: 'one session typing letters as fast as ssh sends them',
    run: keyFloodAttack
  },
  {
    name: 'ssh-one-address',
    what: '12 sessions from one address, then another',
    run: oneAddressAttack
  },
  {name: 'ssh-no-session', what: '10 connections with ssh -N', run: noSessionAttack},
];

module.exports = {kSshAttacks};
