#!/usr/bin/env bash
# Three door hosts behind a load balancer, simulated on this machine in network namespaces: a
# balancer namespace (HAProxy, with a bridge to the others), three door hosts each with its own
# sshd door behind qel-proxy-receiver, web door, spool and state, and a namespace of visitors with
# thirty source addresses. COUNT visitors (default 300, half SSH, half web) arrive evenly over
# SPREAD seconds; at a random moment in the middle, every process of the second host is killed
# (SIGKILL; its disk stays). Then the second host's recovery runs and the three spools are joined
# twice; check.js judges what happened. Needs root and `ip netns` (exit status 77, a skip,
# otherwise). QEL_KEEP_WORK=1 keeps its directory after a failure. Everything it starts is stopped and the namespaces are deleted, also on failure.
#   tests/hosts/hosts_test.sh BUILD_DIR [COUNT] [SPREAD]
set -euo pipefail

if [ "$(id -u)" != 0 ]; then
  echo "skip: the door hosts' test makes network namespaces and needs root"
  exit 77
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [COUNT] [SPREAD]" >&2
  exit 2
fi
build=$(realpath "$1")
count=${2:-300}
spread=${3:-50}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
for program in haproxy ip ssh node; do
  command -v "$program" >/dev/null || { echo "skip: $program is not installed (scripts/deps.sh test)"; exit 77; }
done
[ -d "$repo/door/web/node_modules/ws" ] || { echo "skip: run door/web/setup first"; exit 77; }

tag=qelh$$
lb=$tag-lb visitors=$tag-v
hosts=(1 2 3)
probe=$tag-probe
# Namespaces, a bridge and veth pairs: a container may allow none of them.
if ! ip netns add "$probe" 2>/dev/null; then
  echo "skip: network namespaces may not be made here"
  exit 77
fi
if ! { ip -n "$probe" link add br0 type bridge && ip -n "$probe" link add probe0 type veth peer name probe1; } 2>/dev/null; then
  ip netns del "$probe"
  echo "skip: bridges or veth pairs may not be made here"
  exit 77
fi
ip netns del "$probe"

work=$(mktemp -d /tmp/qel-hosts-XXXXXX)
namespaces=()
# Stops everything the test started: every process in its namespaces, then the namespaces.
cleanup() {
  local status=$? ns pid
  for ns in "${namespaces[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
  done
  sleep 0.2
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  if [ "$status" != 0 ] && [ "${QEL_KEEP_WORK:-0}" = 1 ]; then
    echo "left for a look: $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap "exit 143" TERM INT  # the EXIT trap stops everything then too
in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }
add_ns() {
  ip netns add "$1"
  namespaces+=("$1")
  in_ns "$1" ip link set lo up
}

# The network: a bridge in the balancer's namespace (10.77.0.1), the hosts at 10.77.0.11-13, the
# visitors at 10.77.1.1-30.
add_ns "$lb"
in_ns "$lb" ip link add br0 type bridge
in_ns "$lb" ip addr add 10.77.0.1/16 dev br0
in_ns "$lb" ip link set br0 up
link_to_bridge() { # NS NAME: a veth from the bridge to eth0 in NS
  in_ns "$lb" ip link add "$2" type veth peer name eth0 netns "$1"
  in_ns "$lb" ip link set "$2" master br0 up
  in_ns "$1" ip link set eth0 up
}
for h in "${hosts[@]}"; do
  add_ns "$tag-h$h"
  link_to_bridge "$tag-h$h" "h$h"
  in_ns "$tag-h$h" ip addr add "10.77.0.1$h/16" dev eth0
done
add_ns "$visitors"
link_to_bridge "$visitors" vis
sources=()
for i in $(seq 1 30); do
  in_ns "$visitors" ip addr add "10.77.1.$i/16" dev eth0
  sources+=("10.77.1.$i")
done

# One host key and one visitors' key for all three hosts, as a pool behind one name has.
keys=$work/keys
mkdir -p "$keys"
ssh-keygen -q -t ed25519 -N '' -C qel-hosts -f "$keys/host_key"
ssh-keygen -q -t ed25519 -N '' -C qel-visitor -f "$keys/client_key"
echo "[10.77.0.1]:2222 $(cat "$keys/host_key.pub")" > "$keys/known_hosts"

limits=(--max-sessions 400 --max-per-address 64 --max-per-network 400)
for h in "${hosts[@]}"; do
  dir=$work/h$h
  mkdir -p "$dir" "$dir/spool"  # before either door starts: both write there
  cp "$keys/host_key" "$keys/host_key.pub" "$keys/client_key" "$keys/client_key.pub" "$dir/"
  in_ns "$tag-h$h" "$repo/door/ssh/start_private_sshd.sh" "$dir" 2222 \
    --proxy-records "$dir/proxied" --end-wait 0 "${limits[@]}" > "$dir/sshd.log" 2>&1 &
  in_ns "$tag-h$h" "$build/qel-proxy-receiver" --listen "10.77.0.1$h:2222" --door-port 2222 \
    --proxies 10.77.0.1 --records "$dir/proxied" > "$dir/receiver.log" 2>&1 &
  QEL_WEB_ADDRESS=10.77.0.1$h QEL_WEB_PROXIES=10.77.0.1 QEL_WEB_FORWARDED=1 \
    QEL_WEB_HOSTS=10.77.0.1:8080 QEL_WEB_MAX_PER_ADDRESS=64 QEL_WEB_MAX_PER_NETWORK=400 \
    QEL_WEB_RUNNER=$build/qel \
    in_ns "$tag-h$h" "$repo/door/web/serve" 8080 "$dir/spool" --state "$dir/state" \
    "${limits[@]}" > "$dir/web.log" 2>&1 &
done

servers() { # PORT: the backend lines of the three hosts
  for h in "${hosts[@]}"; do printf '  server h%s 10.77.0.1%s:%s\\n' "$h" "$h" "$1"; done
}
sed -e "s/@LB@/10.77.0.1/g" -e "s|@SSH_SERVERS@|$(servers 2222)|" -e "s|@WEB_SERVERS@|$(servers 8080)|" \
  "$here/haproxy.cfg" > "$work/haproxy.cfg"
haproxy -c -q -f "$work/haproxy.cfg"
in_ns "$lb" haproxy -db -f "$work/haproxy.cfg" > "$work/haproxy.log" 2>&1 &

# The balancer's view of its servers: "ssh_doors h1 OPEN TOTAL UP", ... (sessions open now and
# in all). from its statistics page.
server_states() {
  in_ns "$lb" bash -c 'exec 3<>/dev/tcp/127.0.0.1/8404 && printf "GET /stats;csv HTTP/1.0\r\n\r\n" >&3 && cat <&3' 2>/dev/null |
    awk -F, '$2 ~ /^h[0-9]$/ { print $1, $2, $5, $8, $18 }'
}
for _ in $(seq 1 100); do
  [ "$(server_states | grep -c ' UP$' || true)" = 6 ] && break
  sleep 0.2
done
if [ "$(server_states | grep -c ' UP$' || true)" != 6 ]; then
  echo "not ok - the balancer sees all six doors up:"; server_states
  for h in "${hosts[@]}"; do tail -n 5 "$work/h$h/"*.log; done
  exit 1
fi
echo "ok - the balancer sees the SSH and web doors of three hosts up"

begun=$(date +%s%3N)
in_ns "$visitors" node "$here/visitors.js" 10.77.0.1 "$count" "$spread" "$work/visitors.jsonl" \
  "$keys" "${sources[@]}" &
visitors_pid=$!

# The kill, at a random moment from when the first visitors are done (a visit takes about 25 s)
# to shortly before the last arrive, so that some come after it.
low=$((spread * 1000 / 2)) high=$(((spread - 5) * 1000))
[ "$low" -le 25000 ] || low=25000
[ "$high" -ge "$low" ] || high=$low
ms=$((low + (RANDOM * 32768 + RANDOM) % (high - low + 1)))
wait_ms=$((begun + ms - $(date +%s%3N)))
[ "$wait_ms" -le 0 ] || sleep "$((wait_ms / 1000)).$(printf %03d $((wait_ms % 1000)))"
server_states > "$work/servers_at_kill.txt"
killed=$(date +%s%3N)
victim=$tag-h2
pids=$(ip netns pids "$victim")
# shellcheck disable=SC2086  # one argument a process
kill -KILL $pids
echo "killed the $(wc -w <<<"$pids") processes of host 2 at $(((killed - begun) / 1000)).$(((killed - begun) % 1000 / 100)) s"
# What host 2 had written by then: the applications in its sessions' directories (the program's
# own and those taken aside) and its index.
sleep 0.5
find "$work/h2/state/sessions" -name 'qel-*.app' 2>/dev/null | sed 's/.*qel-\([A-Za-z0-9]*\)\(\.[0-9]*\)\?\.app$/\1/' > "$work/left_on_h2.txt"
grep -o '"tag":"[A-Za-z0-9]*"' "$work/h2/spool/index.jsonl" 2>/dev/null | cut -d'"' -f4 >> "$work/left_on_h2.txt" || true

wait "$visitors_pid"
ended=$(date +%s%3N)
server_states > "$work/servers_after.txt"
echo "the visitors took $(((ended - begun) / 1000)) s"

# Host 2 comes back: its recovery delivers what its killed sessions left.
in_ns "$victim" "$build/qel" --recover --spool "$work/h2/spool" --state "$work/h2/state" > "$work/recover.log" 2>&1
tail -1 "$work/recover.log"
"$build/qel" join --spool "$work/joined" "$work/h1/spool" "$work/h2/spool" "$work/h3/spool" > "$work/join1.log"
cp "$work/joined/index.jsonl" "$work/joined_once.jsonl"
"$build/qel" join --spool "$work/joined" "$work/h1/spool" "$work/h2/spool" "$work/h3/spool" > "$work/join2.log"
cat "$work/join1.log" "$work/join2.log"

if node "$here/check.js" "$work" "$killed"; then
  echo "ok - door hosts"
else
  exit 1
fi
