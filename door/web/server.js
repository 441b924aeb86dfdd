// The web door: serves the page with its in-browser terminal on a loopback port and runs one
// session runner per WebSocket connection to /session. Started by `serve PORT SPOOL_DIR [RUNNER
// OPTION...]`; runs in the foreground until SIGINT or SIGTERM, which hang up every session and
// wait for the runners to finish.
'use strict';

const http = require('node:http');
const {WebSocketServer} = require('ws');
const {parseOptions, allowedHosts} = require('./lib/options');
const {loadStaticFiles, serveStatic, requestPath} = require('./lib/static_files');
const {startSession, hangUp, visitorAddress} = require('./lib/session');
const {guard} = require('./lib/guard');
const {AddressCounts} = require('./lib/address_counts');
const {ConnectionCap, connectionCap} = require('./lib/connection_cap');

const kMaxKeyFrame = 64 * 1024;  // bytes: room for a paste, far less than anyone types
const kShutdownSeconds = 30;     // longest wait for the runners at a stop

// The WebSocket paths that open a session: the page's screen, and the text version's lines.
const kSessionPaths = new Map([['/session', {lines: false}], ['/lines', {lines: true}]]);

const sessions = new Set();
let stopping = false;
let config;
let files;
let perAddress;  // sessions open per visitor address
let cap;         // open TCP connections

// Whether a request names an allowed host and, when it carries one, an Origin of that host.
function fromOurPage(request) {
  const host = (request.headers.host || '').toLowerCase();
  if (!config.hosts.has(host)) return false;
  const origin = request.headers.origin;
  if (origin === undefined) return true;  // not a browser: no foreign page behind it
  try {
    return config.hosts.has(new URL(origin).host.toLowerCase());
  } catch {
    return false;
  }
}

function refuseUpgrade(socket, status) {
  socket.end(`HTTP/1.1 ${status}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}

// One line in the page's terminal, then the connection closes; used when no runner can start.
function refuseSession(socket, line) {
  socket.send(Buffer.from(`\r\n${line}\r\n`), {binary: true});
  socket.close(1013, 'refused');
}

function acceptSession(socket, request, flavour) {
  if (stopping) {
    refuseSession(socket, 'qel: the web door is closing');
    return;
  }
  if (sessions.size >= config.maxConnections) {
    refuseSession(socket, 'qel: the web door is full: please come back later');
    return;
  }
  // The address the runner is given as QEL_REMOTE, so that it and the door count the same one.
  const address = visitorAddress(request, config);
  if (!perAddress.take(address)) {
    refuseSession(
        socket,
        `qel: ${config.maxPerAddress} sessions from your address are open ` +
            'already; please close one first.');
    return;
  }
  try {
    const session = startSession(socket, request, config, sessionEnded, flavour);
    session.countedAddress = address;
    sessions.add(session);
  } catch (error) {
    perAddress.release(address);
    console.error(`qel-web: cannot start ${config.runner}: ${error.message}`);
    refuseSession(socket, 'qel: the door cannot start a session just now: please come back later');
  }
}

function sessionEnded(session) {
  sessions.delete(session);
  perAddress.release(session.countedAddress);
  if (stopping && sessions.size === 0) process.exit(0);
}

// The first signal hangs up every session and exits once their runners are gone (or after
// kShutdownSeconds, with status 1); a second one exits at once.
function stop(signal) {
  if (stopping) process.exit(1);
  stopping = true;
  console.log(`qel-web: ${signal}: hanging up ${sessions.size} session(s)`);
  server.close();
  if (sessions.size === 0) process.exit(0);
  for (const session of sessions) hangUp(session);
  setTimeout(() => process.exit(1), kShutdownSeconds * 1000).unref();
}

function answerRequest(request, response) {
  const socket = request.socket;
  cap.busy(socket);
  response.on('finish', () => cap.idle(socket));  // kept alive: droppable again
  if (!config.hosts.has((request.headers.host || '').toLowerCase())) {
    response.writeHead(421, {'Content-Type': 'text/plain'});
    response.end('unknown host\n');
    return;
  }
  serveStatic(files, request, response);
}

function failedRequest(request, response) {
  if (response.headersSent) {
    response.destroy();
    return;
  }
  response.writeHead(500, {'Content-Type': 'text/plain', Connection: 'close'});
  response.end('internal error\n');
}

function answerUpgrade(request, socket, head) {
  cap.busy(socket);
  socket.on('error', () => socket.destroy());
  const pathname = requestPath(request);
  if (pathname === null) return refuseUpgrade(socket, '400 Bad Request');
  const flavour = kSessionPaths.get(pathname);
  if (!flavour) return refuseUpgrade(socket, '404 Not Found');
  if (!fromOurPage(request)) return refuseUpgrade(socket, '403 Forbidden');
  const accept = (ws) => acceptSession(ws, request, flavour);
  sockets.handleUpgrade(request, socket, head, guard('session start', accept, (ws) => ws.terminate()));
}

try {
  config = parseOptions(process.argv.slice(2));
  files = loadStaticFiles(config.font);
} catch (error) {
  console.error(`serve: ${error.message}`);
  process.exit(2);
}
perAddress = new AddressCounts(config.maxPerAddress);
cap = new ConnectionCap(connectionCap(config.maxSockets, config.maxConnections));
if (cap.limit < config.maxSockets)
  console.log(`qel-web: at most ${cap.limit} connections: the open-file limit leaves no more`);

const sockets = new WebSocketServer({noServer: true, maxPayload: kMaxKeyFrame});
// Headers must be complete within headerSeconds and the request within twice that, checked every
// second, so that slow, unfinished requests give their descriptors back soon.
const server = http.createServer(
    {
      headersTimeout: config.headerSeconds * 1000,
      requestTimeout: config.headerSeconds * 2000,
      connectionsCheckingInterval: 1000,
      keepAliveTimeout: 5000,
    },
    guard('request', answerRequest, failedRequest));
server.on(
    'connection', guard('connection', (socket) => cap.admit(socket), (socket) => socket.destroy()));
server.on('upgrade', guard('upgrade', answerUpgrade, (request, socket) => socket.destroy()));
// Not listening is the end of the door; any later error (a failed accept when descriptors run
// out) is one connection's, and the door goes on.
server.on('error', (error) => {
  console.error(`serve: ${error.message}`);
  if (!server.listening) process.exit(1);
});
server.listen(config.port, '127.0.0.1', () => {
  config.port = server.address().port;
  config.hosts = allowedHosts(config.port);
  console.log(`qel-web: listening on http://127.0.0.1:${config.port}/ (spool ${
      config.spool}, runner ${config.runner})`);
});
process.on('SIGINT', () => stop('SIGINT'));
process.on('SIGTERM', () => stop('SIGTERM'));
