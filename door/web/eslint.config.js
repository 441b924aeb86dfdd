// The linter's rules for the tree's JavaScript: the web door's page runs in the browser as classic
// scripts; its tests, benches and harness and the door hosts' test run under node (CommonJS).
// Paths are from the top of the tree, where scripts/lint.sh runs it (-c door/web/eslint.config.js).
'use strict';

const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  {ignores: ['door/web/node_modules/**']},
  js.configs.recommended,
  {
    // Classic scripts share the page's global scope: each one's top-level functions are there for
    // the scripts loaded after it (index.html and text.html give the order).
    files: ['door/web/public/**/*.js'],
    languageOptions: {
      sourceType: 'script',
      globals: {...globals.browser},
    },
    rules: {'no-unused-vars': ['error', {vars: 'local'}]},
  },
  {
    files: ['door/web/public/page.js'],
    languageOptions: {
      globals: {
        Terminal: 'readonly',  // xterm.js
        openSession: 'readonly',  // session_socket.js
        showStatus: 'readonly',
        onTouchScreen: 'readonly',  // touch.js
        startTouchInput: 'readonly',
      },
    },
  },
  {
    // The text page takes control characters and escape sequences out of what it shows and
    // sends: its patterns name them on purpose.
    files: ['door/web/public/text.js'],
    languageOptions: {globals: {openSession: 'readonly'}},  // session_socket.js
    rules: {'no-control-regex': 'off'},
  },
  {
    files: ['door/web/eslint.config.js', 'door/web/test/**/*.js', 'door/web/testing/**/*.js',
      'tests/hosts/*.js'],
    // The tests hand functions to the browser to run in the page (page.evaluate), so the
    // browser's names are known there too.
    languageOptions: {sourceType: 'commonjs', globals: {...globals.node, ...globals.browser}},
  },
];
