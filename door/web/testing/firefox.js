// Debian's firefox-esr for the web door's tests, driven by puppeteer-core over WebDriver BiDi;
// never a browser download. With `touch`, the browser takes its main pointer for a finger and
// has touch events, as on a phone. Null (and the caller skips) when firefox-esr is not installed.
'use strict';

const fs = require('node:fs');

const kFirefox = process.env.QEL_WEB_FIREFOX || '/usr/bin/firefox-esr';

function firefoxThere() { return fs.existsSync(kFirefox); }

async function launchFirefox({touch = false} = {}) {
  const puppeteer = require('puppeteer-core');
  const prefs = {
    // No outside host: no updates, no telemetry, no first-run pages.
    'app.update.enabled': false,
    'browser.shell.checkDefaultBrowser': false,
    'datareporting.policy.dataSubmissionEnabled': false,
    'toolkit.telemetry.enabled': false,
  };
  if (touch) {
    prefs['ui.primaryPointerCapabilities'] = 1;  // a coarse pointer without hover
    prefs['dom.w3c_touch_events.enabled'] = 1;
  }
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: kFirefox,
    headless: true,
    extraPrefsFirefox: prefs,
  });
}

module.exports = {firefoxThere, launchFirefox};
