// A bad link between a browser and a door, on loopback: a TCP relay that passes bytes both ways
// until told to stall (its connections kept open, nothing passing), to cut (every connection
// closed at once), or to refuse newcomers for a while. The door must be told the relay's host
// name (QEL_WEB_HOSTS), since the browser's requests name it.
'use strict';

const net = require('node:net');

class Relay {
  // Listens on a free loopback port; start() once the door's port is known.
  async listen() {
    this.pairs = new Set();
    this.stalled = new Set();
    this.refusing = false;
    this.server = net.createServer((visitor) => this.take(visitor));
    await new Promise((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.port = this.server.address().port;
    this.host = `127.0.0.1:${this.port}`;
    return this;
  }

  start(doorPort) { this.doorPort = doorPort; }

  take(visitor) {
    if (this.refusing) return visitor.destroy();
    const door = net.connect({port: this.doorPort, host: '127.0.0.1'});
    const pair = {visitor, door};
    this.pairs.add(pair);
    visitor.pipe(door);
    door.pipe(visitor);
    const drop = () => {
      visitor.destroy();
      door.destroy();
      this.pairs.delete(pair);
    };
    for (const socket of [visitor, door]) {
      socket.on('error', drop);
      socket.on('close', drop);
    }
  }

  // Nothing passes on the connections open now; they stay open. New ones pass.
  stall() {
    for (const {visitor, door} of this.pairs) {
      visitor.unpipe(door);
      door.unpipe(visitor);
      visitor.pause();
      door.pause();
      this.stalled.add({visitor, door});
    }
    this.pairs.clear();  // a cut leaves the stalled ones be: they are dead already
  }

  // Every connection open now ends at once, both ways.
  cut() {
    for (const {visitor, door} of this.pairs) {
      visitor.destroy();
      door.destroy();
    }
    this.pairs.clear();
  }

  close() {
    this.cut();
    for (const {visitor, door} of this.stalled) {
      visitor.destroy();
      door.destroy();
    }
    this.server.close();
  }
}

async function openRelay() { return new Relay().listen(); }

module.exports = {openRelay};
