// Debian's WebKitGTK for the web door's tests: WebKitWebDriver with its MiniBrowser, driven by
// selenium-webdriver, on an Xvfb display of the test's own (the browser has no headless mode).
// WebKitWebDriver gives no touch input. Null from webkitThere() where a piece is missing.
'use strict';

const {spawn} = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');

const kDriver = '/usr/bin/WebKitWebDriver';

function miniBrowser() {
  const lib = '/usr/lib/x86_64-linux-gnu';
  if (!fs.existsSync(lib)) return null;
  return fs.readdirSync(lib)
             .filter((dir) => dir.startsWith('webkit2gtk-'))
             .map((dir) => `${lib}/${dir}/MiniBrowser`)
             .find((file) => fs.existsSync(file)) ||
      null;
}

function webkitThere() { return fs.existsSync(kDriver) && miniBrowser() !== null; }

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const {port} = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Starts Xvfb (it picks a free display and names it), WebKitWebDriver and a session; resolves
// with {driver, quit()}.
async function launchWebKit() {
  const {Builder} = require('selenium-webdriver');
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-nolisten', 'tcp', '-screen', '0', '1700x1100x24'],
                     {stdio: ['ignore', 'pipe', 'ignore']});
  const display = await new Promise((resolve, reject) => {
    xvfb.stdout.once('data', (data) => resolve(`:${String(data).trim()}`));
    xvfb.once('exit', () => reject(new Error('Xvfb did not start')));
  });
  const port = await freePort();
  const webDriver = spawn(kDriver, [`--port=${port}`, '--host=127.0.0.1'],
                          {stdio: 'ignore', env: {...process.env, DISPLAY: display}});
  const quitAll = () => {
    webDriver.kill();
    xvfb.kill();
  };
  try {
    let driver = null;
    for (let attempt = 0; attempt < 50 && !driver; ++attempt) {
      try {
        driver = await new Builder()
                     .usingServer(`http://127.0.0.1:${port}`)
                     .withCapabilities({
                       browserName: 'MiniBrowser',
                       'webkitgtk:browserOptions': {binary: miniBrowser(), args: ['--automation']},
                     })
                     .build();
      } catch (error) {
        if (attempt === 49) throw error;
        await new Promise((resolve) => setTimeout(resolve, 200));  // the driver still starts
      }
    }
    return {
      driver,
      async quit() {
        await driver.quit().catch(() => {});
        quitAll();
      },
    };
  } catch (error) {
    quitAll();
    throw error;
  }
}

module.exports = {webkitThere, launchWebKit};
