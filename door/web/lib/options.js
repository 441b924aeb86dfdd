// The web door's settings: the command line `PORT SPOOL_DIR [RUNNER OPTION...]` and a few
// environment variables, checked once at start so that a mistake stops the server with one line
// instead of failing every visitor later.
'use strict';

const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

const kUsage = 'usage: serve PORT SPOOL_DIR [RUNNER OPTION...]';
const kDefaultFont = '/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf';

// A positive whole number from the environment, or the fallback when the variable is unset.
function envCount(name, fallback) {
  const text = process.env[name];
  if (text === undefined || text === '') return fallback;
  if (!/^[0-9]+$/.test(text) || Number(text) < 1)
    throw new Error(`${name} must be a whole number of 1 or more`);
  return Number(text);
}

// An address as the sockets give it: an IPv4 address mapped into IPv6 as the IPv4 one.
function plainAddress(address) {
  return address.startsWith('::ffff:') && net.isIPv4(address.slice(7)) ? address.slice(7) : address;
}

// QEL_WEB_ADDRESS: the address to listen on, 127.0.0.1 unless told (a door host behind a load
// balancer listens on the address the balancer reaches).
function listenAddress() {
  const text = process.env.QEL_WEB_ADDRESS;
  if (text === undefined || text === '') return '127.0.0.1';
  if (!net.isIP(text)) throw new Error(`QEL_WEB_ADDRESS must be an IP address, not "${text}"`);
  return text;
}

// QEL_WEB_PROXIES: the addresses of balancers on other hosts whose X-Forwarded-For is taken
// (with QEL_WEB_FORWARDED=1), comma separated; a proxy on loopback is always taken.
function trustedProxies() {
  const proxies = new Set();
  for (const entry of (process.env.QEL_WEB_PROXIES || '').split(',')) {
    const address = entry.trim();
    if (address === '') continue;
    if (!net.isIP(address))
      throw new Error(`QEL_WEB_PROXIES must list IP addresses, not "${address}"`);
    proxies.add(plainAddress(address));
  }
  return proxies;
}

function executable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch {
    return false;
  }
}

// The session runner, as a full path: QEL_WEB_RUNNER, else the build's `qel` of this checkout,
// else `qel` on PATH. Throws when there is none, so that no visitor meets a failed start.
function runnerPath() {
  const built = path.resolve(__dirname, '..', '..', '..', 'build', 'qel');
  const named = process.env.QEL_WEB_RUNNER || (executable(built) ? built : 'qel');
  const candidates = named.includes('/') ?
      [path.resolve(named)] :
      (process.env.PATH || '').split(':').filter(Boolean).map((dir) => path.join(dir, named));
  const found = candidates.find(executable);
  if (!found)
    throw new Error(`no session runner ${named} (build qel first, or set QEL_WEB_RUNNER)`);
  return found;
}

// Host names the page may be reached by: the loopback names on PORT, and QEL_WEB_HOSTS (comma
// separated host[:port] as a reverse proxy passes them on). Requests naming any other host are
// refused, which keeps a foreign page that a visitor opens from reaching the door through a
// rebound DNS name.
function allowedHosts(port) {
  const hosts = new Set([`127.0.0.1:${port}`, `localhost:${port}`, `[::1]:${port}`]);
  for (const host of (process.env.QEL_WEB_HOSTS || '').split(',')) {
    if (host.trim() !== '') hosts.add(host.trim().toLowerCase());
  }
  return hosts;
}

// Parses argv (without node and the script) into the settings object the server runs on.
// Throws an Error whose message is the one line to show.
function parseOptions(argv) {
  if (argv.length < 2) throw new Error(kUsage);
  const [portText, spoolText, ...runnerArgs] = argv;
  if (!/^[0-9]+$/.test(portText) || Number(portText) > 65535) {  // 0: any free port
    throw new Error(`the port must be a number from 0 to 65535, not "${portText}"\n${kUsage}`);
  }
  const spool = path.resolve(spoolText);
  if (!fs.statSync(spool, {throwIfNoEntry: false})?.isDirectory()) {
    throw new Error(`the spool directory ${spool} does not exist`);
  }
  const port = Number(portText);
  return {
    port,
    spool,
    runner: runnerPath(),
    runnerArgs,
    font: process.env.QEL_WEB_FONT || kDefaultFont,
    hosts: allowedHosts(port),  // made anew by the server once a port 0 is known
    listenAddress: listenAddress(),
    // Only behind a reverse proxy on this machine or one of QEL_WEB_PROXIES: take the visitor's
    // address from the last X-Forwarded-For entry, which that proxy appended.
    trustForwarded: process.env.QEL_WEB_FORWARDED === '1',
    proxies: trustedProxies(),
    maxConnections: envCount('QEL_WEB_MAX_CONNECTIONS', 256),
    maxPerAddress: envCount('QEL_WEB_MAX_PER_ADDRESS', 4),
    maxSockets: envCount('QEL_WEB_MAX_SOCKETS', 2048),
    headerSeconds: envCount('QEL_WEB_HEADER_SECONDS', 5),
    pingSeconds: envCount('QEL_WEB_PING_SECONDS', 30),
    hangUpGraceSeconds: envCount('QEL_WEB_HANGUP_GRACE_SECONDS', 10),
  };
}

module.exports = {
  parseOptions,
  allowedHosts,
  plainAddress
};
