// Figures of a running process read from /proc: its memory, CPU time and open descriptors, the
// processes below it, and which process listens on a loopback TCP port. Shared by the
// benchmarks, the attack tests and the attack suite, which all watch a door while it works.
'use strict';

const fs = require('node:fs');

// Resident memory in KiB; 0 once the process has gone.
function rssKiB(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
  } catch {
    return 0;
  }
}

// User plus system CPU time in seconds.
function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;  // utime + stime, in clock ticks
}

// The soft limit of open files of this process, from /proc/self/limits; Infinity if unknown.
function openFileLimit() {
  let text;
  try {
    text = fs.readFileSync('/proc/self/limits', 'utf8');
  } catch {
    return Infinity;  // not Linux
  }
  const line = /^Max open files\s+(\S+)/m.exec(text);
  return line && /^[0-9]+$/.test(line[1]) ? Number(line[1]) : Infinity;
}

// Open file descriptors; 0 once the process has gone.
function descriptorCount(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/fd`).length;
  } catch {
    return 0;
  }
}

// Every process below PID (children, theirs, ...), as {pid, command}.
function descendants(pid) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const afterName = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const command = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      parents.set(Number(entry), {ppid: Number(afterName[1]), command});
    } catch {
      // the process ended while the list was read
    }
  }
  const found = [];
  let frontier = [pid];
  while (frontier.length > 0) {
    const next = [];
    for (const [child, {ppid, command}] of parents) {
      if (frontier.includes(ppid)) {
        found.push({pid: child, command});
        next.push(child);
      }
    }
    frontier = next;
  }
  return found;
}

// The socket inodes listening on 127.0.0.1:PORT (or any address), from /proc/net/tcp.
function listeningInodes(port) {
  const inodes = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text;
    try {
      text = fs.readFileSync(table, 'utf8');
    } catch {
      continue;
    }
    for (const line of text.split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length < 10 || fields[3] !== '0A') continue;  // 0A: LISTEN
      if (parseInt(fields[1].split(':')[1], 16) === port) inodes.add(fields[9]);
    }
  }
  return inodes;
}

// The process (of this user) that holds the socket listening on PORT, or null.
function listenerPid(port) {
  const inodes = listeningInodes(port);
  if (inodes.size === 0) return null;
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let fds;
    try {
      fds = fs.readdirSync(`/proc/${entry}/fd`);
    } catch {
      continue;  // another user's, or gone
    }
    for (const fd of fds) {
      let target;
      try {
        target = fs.readlinkSync(`/proc/${entry}/fd/${fd}`);
      } catch {
        continue;
      }
      const inode = /^socket:\[(\d+)\]$/.exec(target);
      if (inode && inodes.has(inode[1])) return Number(entry);
    }
  }
  return null;
}

module.exports = {
  rssKiB,
  cpuSeconds,
  descriptorCount,
  descendants,
  listenerPid,
  openFileLimit
};
