#!/usr/bin/env bash
# The attack suite as a benchmark: a private web door of this build on a free loopback port
# (QEL_WEB_MAX_CONNECTIONS sessions, default 200, so that the crowds pass it without starting a
# thousand runners), every web attack against it with three honest visitors typing throughout,
# then the attacks on this build's receiver, runner and readers. The figures are in each line:
# the door's memory before, at its peak and after, and the honest visitors' key-to-echo p50, p99
# and max. Usage: bench/bench_attacks.sh [ATTACK OPTION...] (door/testing/attack --help)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/qel-bench-attacks-XXXXXX")"
mkdir "$work/spool" "$work/state"
door=""
cleanup() {
  if [ -n "$door" ]; then kill "$door" 2>/dev/null || true; wait "$door" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
QEL_WEB_MAX_CONNECTIONS="${QEL_WEB_MAX_CONNECTIONS:-200}" QEL_WEB_RUNNER="$root/build/qel" \
  "$root/door/web/serve" 0 "$work/spool" --state "$work/state" > "$work/door.log" 2>&1 &
door=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/door.log")"
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "bench_attacks: the door did not start:" >&2
  cat "$work/door.log" >&2
  exit 1
fi
"$root/door/testing/attack" --web "$port" --local --build "$root/build" "$@"
