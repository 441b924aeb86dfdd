#!/usr/bin/env bash
# Starts a private sshd on a loopback port that runs the qel door, for tests and for trying the
# door without touching the system's sshd. It logs in the current user only, by a key made here,
# and runs the runner as its ForceCommand:
#
#   door/ssh/start_private_sshd.sh DIR PORT [RUNNER-OPTION...]
#   ssh -tt -p PORT -i DIR/client_key -o UserKnownHostsFile=DIR/known_hosts "$(id -un)"@127.0.0.1
#
# DIR receives the host key, the client key, the configuration, the spool (DIR/spool) and the
# runner's state (DIR/state); RUNNER-OPTIONs are added to "qel --door --spool DIR/spool --state
# DIR/state". QEL_RUNNER names the runner (default: build/qel of this checkout). sshd stays in the
# foreground with this script's process id; stop it with SIGTERM. Sessions already open go on.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 DIR PORT [RUNNER-OPTION...]" >&2
  exit 2
fi
dir=$(realpath -m "$1")
port=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
runner=$(realpath -m "${QEL_RUNNER:-$here/../../build/qel}")
sshd=/usr/sbin/sshd
user=$(id -un)

[ -x "$runner" ] || { echo "$0: no runner at $runner (build first)" >&2; exit 1; }
[ -x "$sshd" ] || { echo "$0: $sshd is missing (install openssh-server)" >&2; exit 1; }
case "$port" in '' | *[!0-9]*) echo "$0: the port must be a number" >&2; exit 2 ;; esac

mkdir -p "$dir" "$dir/spool" "$dir/state"
chmod 700 "$dir"
[ -f "$dir/host_key" ] || ssh-keygen -q -t ed25519 -N '' -C qel-door-host -f "$dir/host_key"
[ -f "$dir/client_key" ] || ssh-keygen -q -t ed25519 -N '' -C qel-door-visitor -f "$dir/client_key"
cp "$dir/client_key.pub" "$dir/authorized_keys"
echo "[127.0.0.1]:$port $(cat "$dir/host_key.pub")" > "$dir/known_hosts"

# The command line sshd hands to the user's shell, each word quoted for it.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
command="exec $(quote "$runner") --door --spool $(quote "$dir/spool") --state $(quote "$dir/state")"
for option in "$@"; do command+=" $(quote "$option")"; done

# The door's own configuration, with the lines of a test door before it (sshd keeps the first
# value of each keyword): the current user by a key of its own, without PAM, and room for many
# visitors arriving at once in the load test.
{
  cat <<CONFIG
AuthenticationMethods publickey
PubkeyAuthentication yes
AuthorizedKeysFile $dir/authorized_keys
# The keys live in a private directory of this test, outside the user's home.
StrictModes no
PasswordAuthentication no
PermitEmptyPasswords no
UsePAM no
PermitRootLogin prohibit-password
# The account's shell runs the door's command without reading its rc files: bash reads
# ~/.bashrc for a command from sshd only at the first shell level, and a tester's rc file (a
# version manager waiting on its lock, say) must not hold the door back.
SetEnv SHLVL=1
CONFIG
  "$here/write_sshd_config.sh" PORT="$port" LISTEN="ListenAddress 127.0.0.1" \
    HOST_KEY="$dir/host_key" USER="$user" COMMAND="$command" LOGIN_GRACE=120 \
    MAX_STARTUPS=300:30:600 PER_SOURCE_STARTUPS=none UNUSED_TIMEOUT=20 LOG_LEVEL=ERROR
} > "$dir/sshd_config"

# sshd running as root separates privileges into this directory, which a fresh system may lack.
if [ "$(id -u)" = 0 ]; then mkdir -p /run/sshd && chmod 755 /run/sshd; fi
exec "$sshd" -D -e -f "$dir/sshd_config"
