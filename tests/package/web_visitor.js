// A visitor of the web door: loads the page, then opens a session and waits for the title,
// printing "page" and "title"; with KEYS, types them there and waits for the session's end,
// printing "ended" and then the session's last lines (the runner's "qel: ..." lines).
//   QEL_TEST_WS=.../node_modules/ws node web_visitor.js PORT [KEYS]
const WebSocket = require(process.env.QEL_TEST_WS);  // the source tree's, not the package's
const [port, keys] = process.argv.slice(2);
const base = `127.0.0.1:${port}`;
fetch(`http://${base}/`).then(async (response) => {
  if (response.status === 200 && (await response.text()).includes('xterm')) console.log('page');
  const socket = new WebSocket(`ws://${base}/session`);
  let screen = '';
  let typed = false;
  setTimeout(() => process.exit(1), 90000);
  socket.on('message', (data) => {
    screen += data.toString('utf8').replace(/\x1b\[[0-9;?]*[HCG]/g, ' ').replace(/\x1b\[[0-9;?]*[A-Za-z]/g, '');
    if (typed || !screen.includes('press')) return;
    console.log('title');
    typed = true;
    if (keys === undefined) socket.close();
    else socket.send(keys);
  });
  socket.on('close', () => {
    if (keys !== undefined && typed) {
      console.log('ended');
      for (const line of screen.match(/qel: [^\r\n]*/g) || []) console.log(line);
    }
    process.exit(0);
  });
  socket.on('error', () => process.exit(1));
});
