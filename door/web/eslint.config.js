// The linter's rules for the web door's JavaScript: the page's scripts run in the browser as
// classic scripts, the tests, benches and harness under node (CommonJS). Run: npx eslint .
'use strict';

const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  {ignores: ['node_modules/**']},
  js.configs.recommended,
  {
    // Classic scripts share the page's global scope: each one's top-level functions are there for
    // the scripts loaded after it (index.html and text.html give the order).
    files: ['public/**/*.js'],
    languageOptions: {
      sourceType: 'script',
      globals: {...globals.browser},
    },
    rules: {'no-unused-vars': ['error', {vars: 'local'}]},
  },
  {
    files: ['public/page.js'],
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
    files: ['public/text.js'],
    languageOptions: {globals: {openSession: 'readonly'}},  // session_socket.js
    rules: {'no-control-regex': 'off'},
  },
  {
    files: ['eslint.config.js', 'test/**/*.js', 'testing/**/*.js'],
    // The tests hand functions to the browser to run in the page (page.evaluate), so the
    // browser's names are known there too.
    languageOptions: {sourceType: 'commonjs', globals: {...globals.node, ...globals.browser}},
  },
];
