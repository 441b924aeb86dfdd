// The web door as an object: an HTTP server for the page with its in-browser terminal, and one
// session runner per WebSocket connection to /session (the screen) or /lines (the text version).
// createDoor(config) holds all of a door's state, so that a test or another program can run
// several in one process; server.js is the command that runs one.
'use strict';

const http = require('node:http');
const {WebSocketServer} = require('ws');
const {allowedHosts} = require('./options');
const {serveStatic, requestPath} = require('./static_files');
const {startSession, hangUp, visitorAddress} = require('./session');
const {guard} = require('./guard');
const {AddressCounts} = require('./address_counts');
const {ConnectionCap, connectionCap} = require('./connection_cap');

const kMaxKeyFrame = 64 * 1024;  // bytes: room for a paste, far less than anyone types
const kShutdownSeconds = 30;     // longest wait for the runners at a stop

// The WebSocket paths that open a session: the page's screen, and the text version's lines.
const kSessionPaths = new Map([['/session', {lines: false}], ['/lines', {lines: true}]]);

// A door for `config` (options.js's parseOptions) serving `files` (static_files.js). Returns
// {server, listen, stop, sessions, connectionLimit}: listen() resolves with the port once the
// server listens on config.listenAddress (config.port 0: a free one); stop() hangs up every session
// and resolves with true once their runners are gone, or false after kShutdownSeconds.
function createDoor(config, files) {
  const sessions = new Set();
  const perAddress = new AddressCounts(config.maxPerAddress);  // sessions open per address
  const cap = new ConnectionCap(connectionCap(config.maxSockets, config.maxConnections));
  let stopping = false;
  let stopped = null;  // resolves stop()'s promise once the last session is gone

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
      refuseSession(
          socket, 'qel: the door cannot start a session just now: please come back later');
    }
  }

  function sessionEnded(session) {
    sessions.delete(session);
    perAddress.release(session.countedAddress);
    if (stopping && sessions.size === 0 && stopped) stopped(true);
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
    sockets.handleUpgrade(
        request, socket, head, guard('session start', accept, (ws) => ws.terminate()));
  }

  const sockets = new WebSocketServer({noServer: true, maxPayload: kMaxKeyFrame});
  // Headers must be complete within headerSeconds and the request within twice that, checked
  // every second, so that slow, unfinished requests give their descriptors back soon.
  const server = http.createServer(
      {
        headersTimeout: config.headerSeconds * 1000,
        requestTimeout: config.headerSeconds * 2000,
        connectionsCheckingInterval: 1000,
        keepAliveTimeout: 5000,
      },
      guard('request', answerRequest, failedRequest));
  server.on(
      'connection',
      guard('connection', (socket) => cap.admit(socket), (socket) => socket.destroy()));
  server.on('upgrade', guard('upgrade', answerUpgrade, (request, socket) => socket.destroy()));

  function listen() {
    return new Promise((resolve, reject) => {
      // Not listening is the end of the door; any later error (a failed accept when descriptors
      // run out) is one connection's, and the door goes on.
      server.on('error', (error) => {
        if (!server.listening)
          reject(error);
        else
          console.error(`qel-web: ${error.message}`);
      });
      server.listen(config.port, config.listenAddress || '127.0.0.1', () => {
        config.port = server.address().port;
        config.hosts = allowedHosts(config.port);
        resolve(config.port);
      });
    });
  }

  function stop() {
    stopping = true;
    server.close();
    if (sessions.size === 0) return Promise.resolve(true);
    return new Promise((resolve) => {
      stopped = resolve;
      for (const session of sessions) hangUp(session);
      setTimeout(() => resolve(false), kShutdownSeconds * 1000).unref();
    });
  }

  return {server, listen, stop, sessions, connectionLimit: cap.limit};
}

module.exports = {createDoor};
