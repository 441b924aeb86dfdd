// The attack suite's command line: runs the chosen attacks one after another against doors on
// 127.0.0.1 and prints one line per attack, "held", "not held" or "not run", with its figures.
// Exit status 0 when nothing was not held, 1 otherwise, 2 for a usage error.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {listenerPid} = require('../web/testing/process_figures');
const {kWebAttacks: kRequestAttacks} = require('./web_attacks');
const {kCrowdAttacks} = require('./crowd_attacks');
const {HonestVisitors} = require('./honest_visitors');

const kWebAttacks = [...kRequestAttacks, ...kCrowdAttacks];
const {kSshAttacks} = require('./ssh_attacks');
const {kLocalAttacks} = require('./local_attacks');

const kUsage =
    `usage: door/testing/attack [--web PORT] [--ssh PORT --ssh-key FILE] [--local] [OPTION...]
                            [ATTACK...]

Attacks the web door at 127.0.0.1:PORT and the SSH door at 127.0.0.1:PORT (never another host),
each bounded in count and time, and prints for each: held, not held or not run, with the door's
memory and descriptors meanwhile where this user can read its processes. During each web attack
three honest visitors from 127.0.0.1 type at the menu, and their key-to-echo times are printed.

  --web PORT             the web door's port
  --local                the attacks on this build's own receiver, runner and readers, each
                         started in private directories (--build DIR: the build, default build/)
  --ssh PORT             the SSH door's port (attacks through the system's ssh client)
  --ssh-key FILE         a key the SSH door accepts (door/ssh/start_private_sshd.sh: DIR/client_key)
  --ssh-user NAME        the account of the door (default: this user)
  --ssh-known-hosts FILE the door's host key (default: not checked, loopback only)
  --seconds N            length of each flood (default 10, at most 60)
  --per-address N        sessions one address may hold (default 4, the doors' default)
  --slow N               slow requests (default 5000, fewer if this process may open fewer files)
  --idle-seconds N       how long ssh -N connections may stay (default 30, at most 120)
  --crowd-addresses N    addresses of the network crowd, 4 sessions each (default 300)
  --no-honest            no honest visitors beside the web attacks
  --build DIR            the build the local attacks run (default: build/ of this tree)
  --list                 the attacks, then exit

Without ATTACK names, every attack of the doors given runs.`;

function fail(message) {
  console.error(`attack: ${message}`);
  console.error('try door/testing/attack --help');
  process.exit(2);
}

function count(value, option, most) {
  if (!/^[0-9]+$/.test(value || '') || Number(value) < 1 || Number(value) > most)
    fail(`${option} needs a whole number from 1 to ${most}`);
  return Number(value);
}

function parse(argv) {
  const o = {
    seconds: 10,
    perAddress: 4,
    slowCount: 5000,
    idleSeconds: 30,
    crowdAddresses: 300,
    honest: true,
    sshUser: os.userInfo().username,
    sshKnownHosts: '/dev/null',
    names: [],
    build: path.join(__dirname, '..', '..', 'build'),
  };
  for (let i = 0; i < argv.length; ++i) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) fail(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--help' || arg === '-h') {
      console.log(kUsage);
      process.exit(0);
    } else if (arg === '--list') {
      o.list = true;
    } else if (arg === '--web') {
      o.webPort = count(value(), arg, 65535);
    } else if (arg === '--ssh') {
      o.sshPort = count(value(), arg, 65535);
    } else if (arg === '--ssh-key') {
      o.sshKey = value();
    } else if (arg === '--ssh-user') {
      o.sshUser = value();
    } else if (arg === '--ssh-known-hosts') {
      o.sshKnownHosts = value();
    } else if (arg === '--seconds') {
      o.seconds = count(value(), arg, 60);
    } else if (arg === '--per-address') {
      o.perAddress = count(value(), arg, 1000);
    } else if (arg === '--slow') {
      o.slowCount = count(value(), arg, 20000);
    } else if (arg === '--crowd-addresses') {
      o.crowdAddresses = count(value(), arg, 5000);
    } else if (arg === '--local') {
      o.local = true;
    } else if (arg === '--build') {
      o.build = path.resolve(value());
    } else if (arg === '--no-honest') {
      o.honest = false;
    } else if (arg === '--idle-seconds') {
      o.idleSeconds = count(value(), arg, 120);
    } else if (arg.startsWith('-')) {
      fail(`unknown option ${arg}`);
    } else {
      o.names.push(arg);
    }
  }
  return o;
}

function chosen(o) {
  const all = [...kWebAttacks, ...kSshAttacks, ...kLocalAttacks];
  for (const name of o.names)
    if (!all.some((a) => a.name === name)) fail(`no attack ${name} (--list shows them)`);
  const given = [
    ...(o.webPort ? kWebAttacks : []), ...(o.sshPort ? kSshAttacks : []),
    ...(o.local ? kLocalAttacks : []),
  ];
  if (o.names.length === 0) return given;
  const needs = (name) =>
      (name.startsWith('web') ? '--web PORT' : name.startsWith('ssh') ? '--ssh PORT' : '--local');
  for (const name of o.names)
    if (!given.some((a) => a.name === name)) fail(`${name} needs ${needs(name)}`);
  return given.filter((a) => o.names.includes(a.name));
}

// Runs ATTACK; a web attack with the honest visitors typing throughout, their figures added.
async function withHonestVisitors(context, attack) {
  const honest = context.honestVisitors;
  if (!honest || !attack.name.startsWith('web')) return attack.run(context);
  let finished;
  const stopped = new Promise((resolve) => (finished = resolve));
  const typing = honest.typeUntil(stopped);
  try {
    const result = await attack.run(context);
    finished();
    await typing;
    return {...result, detail: `${result.detail}; ${honest.describe()}`};
  } finally {
    finished();
  }
}

async function main() {
  const o = parse(process.argv.slice(2));
  if (o.list) {
    for (const a of [...kWebAttacks, ...kSshAttacks, ...kLocalAttacks])
      console.log(`${a.name.padEnd(21)} ${a.what}`);
    return 0;
  }
  if (!o.webPort && !o.sshPort && !o.local) fail('give --web PORT, --ssh PORT, --local or more');
  if (o.local && !fs.existsSync(path.join(o.build, 'qel-proxy-receiver')))
    fail(`--local needs a build in ${o.build} (scripts/build.sh, or --build DIR)`);
  if (o.sshPort) {
    if (!o.sshKey) fail('--ssh needs --ssh-key FILE');
    fs.accessSync(o.sshKey, fs.constants.R_OK);  // an unreadable key is an error, not a refusal
  }
  const attacks = chosen(o);
  const context = {...o};
  if (o.webPort) {
    context.webPid = listenerPid(o.webPort);
    console.log(`web door 127.0.0.1:${o.webPort}: ${
        context.webPid ? `pid ${context.webPid}` : 'its process is not readable: no figures'}`);
  }
  if (o.sshPort) {
    context.sshPid = listenerPid(o.sshPort);
    console.log(`ssh door 127.0.0.1:${o.sshPort}: ${
        context.sshPid ? `sshd pid ${context.sshPid}` :
                         'its process is not readable: no figures'}`);
  }
  if (o.webPort && o.honest && attacks.some((a) => a.name.startsWith('web'))) {
    context.honestVisitors = new HonestVisitors();
    if (!(await context.honestVisitors.start(o.webPort)))
      console.log('honest visitors: not all reached the menu; the attacks run without them');
  }
  const tally = {held: 0, 'not held': 0, 'not run': 0};
  for (const attack of attacks) {
    let result;
    try {
      result = await withHonestVisitors(context, attack);
    } catch (error) {
      result = {held: null, detail: `the attack itself failed: ${error.message}`};
    }
    const verdict = result.held === true ? 'held' : result.held === false ? 'not held' : 'not run';
    ++tally[verdict];
    console.log(`${verdict.padEnd(9)} ${attack.name.padEnd(21)} ${result.detail}`);
  }
  if (context.honestVisitors) context.honestVisitors.stop();
  console.log(`${tally.held} held, ${tally['not held']} not held, ${tally['not run']} not run`);
  return tally['not held'] === 0 ? 0 : 1;
}

main().then((status) => process.exit(status), (error) => {
  console.error(`attack: ${error.message}`);
  process.exit(2);
});
