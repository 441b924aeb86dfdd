#!/usr/bin/env bash
# The reverse-proxy sites of docs/reverse-proxy, with TLS, in front of the web door built in
# BUILD_DIR: each of nginx and Caddy, on loopback ports of its own with a certificate made for
# the test, must serve the page, carry a session's WebSocket (its title shown), pass the
# visitor's own address on (the door names it in its log), and leave a name the door was not
# told refused (by the door, or by the proxy that has no certificate for it). Only the ports, names and certificate paths of the sites are changed. A proxy not
# installed here is skipped with one line (scripts/deps.sh test installs both).
#   tests/package/reverse_proxy_test.sh BUILD_DIR
set -uo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(realpath "$1")
source=$(realpath "$(dirname "$0")/../..")
sites=$source/docs/reverse-proxy
if ! command -v nginx > /dev/null && ! command -v caddy > /dev/null; then
  echo "skip: neither nginx nor caddy is installed here (scripts/deps.sh test installs them)"
  exit 77
fi
work=$(mktemp -d /tmp/qel-proxy-test-XXXXXX)
pids=()
. "$source/tests/package/checks.sh"
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null; done
  wait 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" TERM INT
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_for_port() { # wait_for_port PORT
  for _ in $(seq 100); do
    (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null && return 0
    sleep 0.1
  done
  return 1
}

# A certificate of its own for the name qel.test.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=qel.test \
  -addext subjectAltName=DNS:qel.test -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null
chmod 0644 "$work/key.pem"

# The door, told the names and the proxy as the sites' comments say.
door_port=$(free_port)
nginx_port=$(free_port)
caddy_port=$(free_port)
mkdir -p "$work/spool"
QEL_WEB_HOSTS="qel.test,qel.test:$nginx_port,qel.test:$caddy_port" QEL_WEB_FORWARDED=1 \
  QEL_WEB_PROXIES=127.0.0.1 "$build/qel-web" "$door_port" "$work/spool" --state "$work/state" \
  >> "$work/door.log" 2>&1 &
pids+=($!)
check "the web door listens" wait_for_port "$door_port"

# nginx: the site, within a main configuration that keeps everything in the test's directory.
start_nginx() {
  mkdir -p "$work/nginx"
  sed -e "s|listen 443 ssl;|listen 127.0.0.1:$nginx_port ssl;|" -e '/listen \[::\]/d' \
    -e "s|listen 80;|listen 127.0.0.1:$(free_port);|" -e 's|qel.example.org|qel.test|g' \
    -e "s|/etc/ssl/certs/qel.test.pem|$work/cert.pem|" -e "s|/etc/ssl/private/qel.test.key|$work/key.pem|" \
    -e "s|127.0.0.1:8080|127.0.0.1:$door_port|" "$sites/nginx-qel.conf" > "$work/nginx/qel.conf"
  cat > "$work/nginx/nginx.conf" << EOF
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events {}
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  include $work/nginx/qel.conf;
}
EOF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' > "$work/nginx/out" 2>&1 &
  pids+=($!)
  wait_for_port "$nginx_port" || { cat "$work/nginx/out" "$work/nginx/error.log"; return 1; }
}
# Caddy: the site under its test name and port, with the test's certificate instead of one it
# would fetch, and nothing else of the machine's.
start_caddy() {
  {
    echo "{"
    echo "  admin off"
    echo "  auto_https disable_redirects"
    echo "  http_port $(free_port)"
    echo "  storage file_system $work/caddy"
    echo "}"
    sed -e "s|^qel.example.org {|qel.test:$caddy_port {\n\ttls $work/cert.pem $work/key.pem|" \
      -e "s|127.0.0.1:8080|127.0.0.1:$door_port|" "$sites/Caddyfile"
  } > "$work/Caddyfile"
  HOME=$work XDG_DATA_HOME=$work/caddy XDG_CONFIG_HOME=$work/caddy \
    caddy run --config "$work/Caddyfile" --adapter caddyfile > "$work/caddy.log" 2>&1 &
  pids+=($!)
  wait_for_port "$caddy_port" || { cat "$work/caddy.log"; return 1; }
}

# through NAME PORT: the page, a session over wss from 127.0.0.5, and a foreign name refused.
through() {
  local name=$1 port=$2 status
  status=$(curl -s -o "$work/page" -w '%{http_code}' --cacert "$work/cert.pem" \
    --resolve "qel.test:$port:127.0.0.1" "https://qel.test:$port/")
  check "$name serves the page over TLS (HTTP $status)" sh -c "[ '$status' = 200 ] && grep -q xterm '$work/page'"
  status=$(curl -s -o /dev/null -w '%{http_code}' -k --resolve "evil.test:$port:127.0.0.1" \
    "https://evil.test:$port/")
  # Refused by the door (nginx passes any name on), or by the proxy itself (Caddy has no
  # certificate for it: no TLS at all).
  check "$name: a name the door was not told is refused (HTTP $status)" \
    test "${status:0:1}" = 4 -o "$status" = 000
  # shellcheck disable=SC2016 # the script's own ${...}, for node
  QEL_TEST_WS="$source/door/web/node_modules/ws" node -e '
    const WebSocket = require(process.env.QEL_TEST_WS);
    const fs = require("fs");
    const [port, ca] = process.argv.slice(1);
    const socket = new WebSocket(`wss://qel.test:${port}/session`, {
      ca: fs.readFileSync(ca), localAddress: "127.0.0.5", origin: `https://qel.test:${port}`,
      lookup: (host, options, done) => done(null, "127.0.0.1", 4),
    });
    let screen = "";
    setTimeout(() => process.exit(1), 30000);
    socket.on("message", (data) => {
      screen += data.toString("utf8");
      if (screen.includes("press")) { console.log("title"); socket.close(); process.exit(0); }
    });
    socket.on("error", (error) => { console.log(String(error)); process.exit(1); });
  ' "$port" "$work/cert.pem" > "$work/ws.out" 2>&1
  check "$name carries a session's WebSocket over TLS ($(head -c 200 "$work/ws.out"))" grep -qx title "$work/ws.out"
  check "$name passes the visitor's address on (the door's session is 127.0.0.5's)" \
    grep -q "session of 127.0.0.5 started" "$work/door.log"
  : > "$work/door.log"
}

if command -v nginx > /dev/null; then
  if start_nginx; then through nginx "$nginx_port"; else not_ok "nginx starts with the site"; fi
else
  echo "ok - # skip: no nginx here"
fi
if command -v caddy > /dev/null; then
  if start_caddy; then through Caddy "$caddy_port"; else not_ok "Caddy starts with the site"; fi
else
  echo "ok - # skip: no caddy here"
fi

if [ "$failures" = 0 ]; then
  echo "the reverse-proxy sites: all held"
else
  echo "the reverse-proxy sites: $failures check(s) failed"
  exit 1
fi
