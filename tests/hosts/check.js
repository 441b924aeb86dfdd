// Judges a run of hosts_test.sh from what it left in WORK: the visitors' results, the three
// hosts' spools after host 2's recovery, what host 2 had written when it was killed at KILLED (ms
// since the epoch), and the spool joined from the three, twice. Prints one line per check and
// exits 1 if any failed.
//   node check.js WORK KILLED
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const [work, killedText] = process.argv.slice(2);
const killed = Number(killedText);
let failures = 0;

function check(what, good, detail = '') {
  console.log(`${good ? 'ok' : 'not ok'} - ${what}${!good && detail ? `\n  ${detail}` : ''}`);
  if (!good) ++failures;
}

function jsonLines(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8')
      .split('\n')
      .filter((line) => line !== '')
      .map((line) => JSON.parse(line));
}

const visitors = jsonLines(path.join(work, 'visitors.jsonl'));
const byTag = new Map(visitors.map((v) => [v.handle, v]));
const spools = [1, 2, 3].map((h) => jsonLines(path.join(work, `h${h}`, 'spool', 'index.jsonl')));
const joined = jsonLines(path.join(work, 'joined', 'index.jsonl'));
const hostOf = new Map();  // tag -> the hosts whose spool has it
spools.forEach((lines, i) => {
  for (const line of lines) hostOf.set(line.tag, [...(hostOf.get(line.tag) || []), i + 1]);
});
const show = (list) =>
    list.slice(0, 5)
        .map((v) => `${v.kind} ${v.handle} from ${v.from}: ${v.status}, "${v.tail.slice(-120)}"`)
        .join('\n  ');

const arrived = visitors.filter((v) => v.arrived);
const cut = visitors.filter((v) => !v.arrived);
console.log(
    `# ${visitors.length} visitors: ${arrived.length} arrived, ${cut.length} cut off; spools of ${
        spools.map((s) => s.length).join(', ')} applications; ${joined.length} joined`);
check('every visitor ran', visitors.length > 0 && visitors.every((v) => v.ended));
// The balancer's servers as "BACKEND SERVER OPEN TOTAL STATUS" lines (sessions open and in all).
const servers = (file) => fs.readFileSync(path.join(work, file), 'utf8')
                              .split('\n')
                              .filter(Boolean)
                              .map((line) => line.split(' '));
const atKill = servers('servers_at_kill.txt'), atEnd = servers('servers_after.txt');
check(
    'the balancer had sent visitors to each of the six doors by the kill',
    atKill.length === 6 && atKill.every(([, , , total]) => Number(total) > 0), atKill.join(' | '));
check(
    'host 2\'s doors are down at the end, the others up',
    atEnd.length === 6 &&
        atEnd.every(([, server, , , status]) => status === (server === 'h2' ? 'DOWN' : 'UP')),
    atEnd.join(' | '));
// Those cut off are host 2's sessions at the kill, no more (a visitor of another host cut off
// would be one too many), give or take the few that came or went between the count and the kill.
for (const [kind, backend] of [['ssh', 'ssh_doors'], ['web', 'web_doors']]) {
  const open = Number((atKill.find(([b, server]) => b === backend && server === 'h2') || [])[2]);
  const cutOff = visitors.filter((v) => v.kind === kind && !v.arrived).length;
  check(
      `the ${kind} visitors cut off (${cutOff}) are the sessions host 2 had open (${open})`,
      Math.abs(cutOff - open) <= 3);
}

// Visitors on the living hosts carry on, and those that came after the kill reach a living one.
const cutWrongly = cut.filter(
    (v) => v.started >= killed || (hostOf.get(v.handle) || []).some((h) => h !== 2) ||
        v.ended < killed);
check(
    'only visitors of host 2 there at the kill were cut off', cutWrongly.length === 0,
    show(cutWrongly));
const after = visitors.filter((v) => v.started >= killed);
check(
    `all ${after.length} visitors arriving after the kill were served`,
    after.length > 0 && after.every((v) => v.arrived), show(after.filter((v) => !v.arrived)));
const afterOnTwo = after.filter((v) => (hostOf.get(v.handle) || []).includes(2));
check(
    'no visitor arriving after the kill went to host 2', afterOnTwo.length === 0, show(afterOnTwo));
check('the kill cut some visitors off mid-session', cut.length > 0);

// Every application written arrived: those whose visitors saw it arrive, in one host's spool
// once; what host 2 had written when killed, in its spool after its recovery.
const missing = arrived.filter((v) => (hostOf.get(v.handle) || []).length !== 1);
check(
    'each arrived application is in one host\'s spool, once', missing.length === 0, show(missing));
const leftOnTwo =
    fs.readFileSync(path.join(work, 'left_on_h2.txt'), 'utf8').split('\n').filter(Boolean);
const unrecovered = [...new Set(leftOnTwo)].filter((tag) => !(hostOf.get(tag) || []).includes(2));
console.log(`# host 2 had written ${new Set(leftOnTwo).size} application(s) when killed, ${
    spools[1].filter((l) => l.recovered).length} delivered by its recovery`);
check(
    'every application host 2 had written is in its spool after its recovery',
    unrecovered.length === 0, unrecovered.join(' '));

// The join: every line of the three spools once, no file or tag twice, a second join the same.
const files = joined.map((l) => l.file);
check(
    'the joined index has every line of the three spools',
    joined.length === spools.reduce((n, s) => n + s.length, 0) &&
        spools.flat().every((l) => files.includes(l.file)));
check(
    'no file and no application twice in the joined index',
    new Set(files).size === files.length &&
        new Set(joined.map((l) => l.tag)).size === joined.length);
check(
    'a second join adds nothing',
    fs.readFileSync(path.join(work, 'joined', 'index.jsonl'), 'utf8') ===
        fs.readFileSync(path.join(work, 'joined_once.jsonl'), 'utf8'));
const differ = joined.filter((l) => {
  const host = (hostOf.get(l.tag) || [])[0];
  return !fs.readFileSync(path.join(work, 'joined', l.file))
              .equals(fs.readFileSync(path.join(work, `h${host}`, 'spool', l.file)));
});
check(
    'each joined file is its host\'s byte for byte', differ.length === 0,
    differ.map((l) => l.file).join(' '));

// The visitor's own address reached the runner through the balancer, over SSH and the web.
const strangers = joined.filter((l) => !byTag.has(l.tag));
check(
    'every application is one of the visitors\'', strangers.length === 0,
    strangers.map((l) => l.tag).join(' '));
const wrongAddress = joined.filter((l) => byTag.has(l.tag) && l.remote !== byTag.get(l.tag).from);
check(
    'each index line names its visitor\'s own address (SSH and web)', wrongAddress.length === 0,
    wrongAddress.slice(0, 5)
        .map((l) => `${l.tag}: ${l.remote} for ${byTag.get(l.tag).from}`)
        .join('\n  '));
for (const kind of ['ssh', 'web'])
  check(`${kind} visitors arrived`, arrived.some((v) => v.kind === kind));

process.exit(failures === 0 ? 0 : 1);
