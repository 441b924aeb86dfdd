// The web door's command: `serve PORT SPOOL_DIR [RUNNER OPTION...]` runs one door (lib/door.js)
// in the foreground until SIGINT or SIGTERM, which hang up every session and wait for the
// runners to finish; a second signal ends it at once.
'use strict';

const {parseOptions} = require('./lib/options');
const {loadStaticFiles} = require('./lib/static_files');
const {createDoor} = require('./lib/door');

let door;
try {
  const config = parseOptions(process.argv.slice(2));
  door = createDoor(config, loadStaticFiles(config.font));
  if (door.connectionLimit < config.maxSockets)
    console.log(
        `qel-web: at most ${door.connectionLimit} connections: the open-file limit leaves no more`);
  door.listen().then(
      (port) => console.log(`qel-web: listening on http://${
          config.listenAddress.includes(':') ?
              `[${config.listenAddress}]` :
              config.listenAddress}:${port}/ (spool ${config.spool}, runner ${config.runner})`),
      (error) => {
        console.error(`serve: ${error.message}`);
        process.exit(1);
      });
} catch (error) {
  console.error(`serve: ${error.message}`);
  process.exit(2);
}

let stopping = false;
function stop(signal) {
  if (stopping) process.exit(1);
  stopping = true;
  console.log(`qel-web: ${signal}: hanging up ${door.sessions.size} session(s)`);
  door.stop().then((allEnded) => process.exit(allEnded ? 0 : 1));
}
process.on('SIGINT', () => stop('SIGINT'));
process.on('SIGTERM', () => stop('SIGTERM'));
