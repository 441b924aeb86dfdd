// The page and everything it loads, from a fixed table: no request path ever becomes a file path,
// so nothing outside these files can be read through the server. The files are read once at
// start (a missing one stops the server there) and served from memory.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const kHere = path.resolve(__dirname, '..');
const kXterm = path.join(kHere, 'node_modules', '@xterm', 'xterm');

// The page may load only what this server serves and talk only to it. xterm.js sets its colour
// rules through a <style> element, hence 'unsafe-inline' for styles (not for scripts).
const kPolicy = [
  `default-src 'none'`,
  `script-src 'self'`,
  `style-src 'self' 'unsafe-inline'`,
  `font-src 'self'`,
  `connect-src 'self'`,
  `img-src 'self'`,
  `base-uri 'none'`,
  `form-action 'none'`,
  `frame-ancestors 'none'`,
].join('; ');

// URL path -> [file, content type].
function routeTable(fontFile) {
  return {
    '/': [path.join(kHere, 'public', 'index.html'), 'text/html; charset=utf-8'],
    '/page.js': [path.join(kHere, 'public', 'page.js'), 'text/javascript; charset=utf-8'],
    '/page.css': [path.join(kHere, 'public', 'page.css'), 'text/css; charset=utf-8'],
    '/session_socket.js':
        [path.join(kHere, 'public', 'session_socket.js'), 'text/javascript; charset=utf-8'],
    '/touch.js': [path.join(kHere, 'public', 'touch.js'), 'text/javascript; charset=utf-8'],
    '/text': [path.join(kHere, 'public', 'text.html'), 'text/html; charset=utf-8'],
    '/text.js': [path.join(kHere, 'public', 'text.js'), 'text/javascript; charset=utf-8'],
    '/text.css': [path.join(kHere, 'public', 'text.css'), 'text/css; charset=utf-8'],
    '/xterm.js': [path.join(kXterm, 'lib', 'xterm.js'), 'text/javascript; charset=utf-8'],
    '/xterm.css': [path.join(kXterm, 'css', 'xterm.css'), 'text/css; charset=utf-8'],
    '/font.ttf': [fontFile, 'font/ttf'],
    '/favicon.ico': ['/dev/null', 'image/x-icon'],  // none: an empty answer, not a 404 in the log
  };
}

// Reads every file of the table. Throws naming the file that cannot be read.
function loadStaticFiles(fontFile) {
  const files = new Map();
  for (const [url, [file, type]] of Object.entries(routeTable(fontFile))) {
    let body;
    try {
      body = fs.readFileSync(file);
    } catch (error) {
      throw new Error(`cannot read ${file}: ${error.message}`);
    }
    files.set(url, {body, type});
  }
  return files;
}

// The path of a request's URL, or null when the URL cannot be read as one (`//[`, `http://[`,
// a bare `*`): such a request gets 400, never a throw out of the handler.
function requestPath(request) {
  const target = request.url;
  if (typeof target !== 'string' || !target.startsWith('/')) return null;
  try {
    return new URL(target, 'http://door.invalid').pathname;
  } catch {
    return null;
  }
}

// Answers one plain HTTP request from the table: GET and HEAD only, 404 for any other path.
function serveStatic(files, request, response) {
  const common = {
    'Content-Security-Policy': kPolicy,
    'X-Content-Type-Options': 'nosniff',
    'Referrer-Policy': 'no-referrer',
    'Cache-Control': 'no-cache',
  };
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, {...common, Allow: 'GET, HEAD', 'Content-Type': 'text/plain'});
    response.end('method not allowed\n');
    return;
  }
  const pathname = requestPath(request);
  if (pathname === null) {
    response.writeHead(400, {...common, 'Content-Type': 'text/plain'});
    response.end('bad request\n');
    return;
  }
  const file = files.get(pathname);
  if (!file) {
    response.writeHead(404, {...common, 'Content-Type': 'text/plain'});
    response.end('not found\n');
    return;
  }
  response.writeHead(
      200, {...common, 'Content-Type': file.type, 'Content-Length': file.body.length});
  response.end(request.method === 'HEAD' ? undefined : file.body);
}

module.exports = {
  loadStaticFiles,
  serveStatic,
  requestPath
};
