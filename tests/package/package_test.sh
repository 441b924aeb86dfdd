#!/usr/bin/env bash
# The Debian package on this machine, as an operator installs it and as an outsider attacks it:
# build it, install it, check every unit with systemd-analyze, run each unit's ExecStart as
# systemd would (its User=, EnvironmentFile= and sandbox; no systemd runs here), send an
# application through each door, try every other way into the door's account and out of the
# door, plant symbolic links where the maintainer scripts make or remove a directory, and purge
# it again. The system's sshd configuration must be byte for byte the same throughout, and
# nothing of the package may be left but the spool. Needs root (exit status 77, a skip,
# otherwise); installs and purges the package qel, so it skips where one (or its account or
# spool) is here already.
#   tests/package/package_test.sh BUILD_DIR
set -uo pipefail

if [ "$(id -u)" != 0 ]; then
  echo "skip: the package test installs a package and needs root"
  exit 77
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
if dpkg -s qel >/dev/null 2>&1 || getent passwd qel >/dev/null || [ -e /var/spool/qel ]; then
  echo "skip: a package, an account or a spool qel is here already; the test installs and purges its own"
  exit 77
fi

build=$(realpath "$1")
source=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d /tmp/qel-package-test-XXXXXX)
pids=()
. "$source/tests/package/checks.sh"
. "$source/tests/package/door_visits.sh"
. "$source/tests/package/planted_links.sh"
# refused WHAT PATTERN COMMAND...: the command (no input, 15 s at most) must fail, and nothing it
# prints may match PATTERN (a command's result, a forwarded SSH banner, the title).
refused() {
  local what=$1 pattern=$2 status
  shift 2
  timeout 15 "$@" < /dev/null > "$work/attack" 2>&1
  status=$?
  if [ "$status" != 0 ] && ! grep -qE "$pattern" "$work/attack"; then
    ok "refused $what (status $status)"
  else
    not_ok "refused $what (status $status): $(head -c 300 "$work/attack")"
  fi
}

# -- What must not change, and what may not stay: taken before anything is installed.
operator_sshd() {
  sha256sum /etc/ssh/sshd_config
  find /etc/ssh/sshd_config.d -print0 2>/dev/null | sort -z | xargs -0 -r ls -ld --time-style=+
  find /etc/ssh/sshd_config.d -type f -print0 2>/dev/null | sort -z | xargs -0 -r sha256sum
}
ours() { # every path of the system named after the package, the spool left out
  find /etc /usr /lib /var /run -xdev \( -name '*qel*' -o -name 'qel*' \) \
    -not -path '/var/spool/qel*' -not -path '/var/tmp/*' -not -path '/var/cache/man/*' \
    -print 2>/dev/null | sort
}
operator_sshd > "$work/sshd.before"
ours > "$work/ours.before"

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf /var/lib/qel/.ssh
  if dpkg -s qel >/dev/null 2>&1; then dpkg --purge qel >/dev/null 2>&1; fi
  rm -rf /var/spool/qel "$work" "${proof:-}" # the spool was the test's own: there was none before
}
trap cleanup EXIT

# A loopback port nothing listens on just now.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}
wait_for_port() { # wait_for_port PORT SECONDS
  local end=$((SECONDS + $2))
  while ((SECONDS < end)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}

# -- Build and install.
cmake --build "$build" --target deb > "$work/deb.log" 2>&1
deb=$(grep -E '\.deb$' "$work/deb.log" | tail -n 1)
if [ ! -f "$deb" ]; then
  echo "not ok - the package was not built:"
  tail -n 30 "$work/deb.log"
  exit 1
fi
ok "built $deb"
linked_installs
check "dpkg -i installs the package" dpkg -i "$deb"

check "qel is on PATH and runs" sh -c 'qel --version | grep -q "session runner"'
check "qel.exe, the runner and the web door with its page are under /usr/lib/qel" \
  test -x /usr/lib/qel/qel.exe -a -x /usr/lib/qel/qel -a -x /usr/lib/qel/qel-web \
  -a -f /usr/lib/qel/web/public/index.html -a -f /usr/lib/qel/web/node_modules/@xterm/xterm/lib/xterm.js
check "the package needs no node" sh -c '! dpkg -s qel | grep -q "^Depends:.*nodejs"' 
IFS=: read -r _ _ _ _ _ home shell < <(getent passwd qel)
IFS=: read -r _ password _ _ _ _ _ expires _ < <(getent shadow qel)
check "the account qel: home /var/lib/qel, the door's shell, no usable password, expired" \
  test "$home:$shell:$expires" = "/var/lib/qel:/usr/lib/qel/qel-shell:1" -a "${password:0:1}" = '*'
check "the state is private to qel, the home and the host keys' place belong to root" \
  test "$(stat -c '%U %a' /var/lib/qel /var/lib/qel/state /var/spool/qel)" = \
  "$(printf 'root 755\nqel 700\nqel 750')"
verified() { # verified UNIT: systemd-analyze verify passes it without a word
  systemd-analyze verify "/lib/systemd/system/$1.service" > "$work/verify" 2>&1
  local status=$?
  cat "$work/verify"
  [ "$status" = 0 ] && [ ! -s "$work/verify" ]
}
for unit in qel-ssh qel-ssh-proxy qel-web qel-recover qel-notify; do
  check "$unit.service is enabled" test -L "/etc/systemd/system/multi-user.target.wants/$unit.service"
  check "systemd-analyze verify $unit.service" verified "$unit"
done

# -- The units, as systemd runs them.
unit_value() { sed -n "s/^$2=//p" "/lib/systemd/system/$1.service" | tail -n 1; }
# Mount namespaces with file systems of their own, for the units' sandbox and for the at and
# cron daemons below; a machine without them skips those checks.
namespaces=no
if unshare --mount --propagation private mount -t tmpfs tmpfs /tmp 2> /dev/null; then
  namespaces=yes
fi
# run_unit UNIT: its ExecStart with the environment of its EnvironmentFile (NAME=value lines),
# systemd's PATH and, with User=, that account's ids, groups, HOME, USER, LOGNAME and SHELL; with
# NoNewPrivileges=, no new privileges; in a mount namespace of its own where the unit has
# PrivateTmp= (a /tmp and /var/tmp of its own), ProtectHome= (/home, /root and /run/user empty
# and read-only) or ProtectSystem=full or strict (/usr, /boot and /etc read-only; the rest of
# strict is left to the booted test). exec_unit becomes the unit's process (started with &, its
# id stops the unit); run_unit runs it in a subshell and waits.
# shellcheck disable=SC2016  # the text is code for the shell that runs it
sandbox_script='set -e
  if [ "$1" = yes ]; then
    for dir in /tmp /var/tmp; do mount -t tmpfs -o mode=1777 tmpfs "$dir"; done
  fi
  if [ "$2" = yes ]; then
    for dir in /home /root /run/user; do
      if [ -d "$dir" ]; then mount -t tmpfs -o ro,mode=0755 tmpfs "$dir"; fi
    done
  fi
  if [ "$3" = full ] || [ "$3" = strict ]; then
    for dir in /usr /boot /etc; do
      if [ -d "$dir" ]; then mount --bind "$dir" "$dir" && mount -o remount,bind,ro "$dir"; fi
    done
  fi
  shift 3
  exec "$@"'
exec_unit() {
  local unit=$1 user group file line
  local -a environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
  local -a privileges=(setpriv) sandbox=()
  user=$(unit_value "$unit" User)
  group=$(unit_value "$unit" Group)
  file=$(unit_value "$unit" EnvironmentFile)
  while IFS= read -r line; do
    case "$line" in '' | '#'* | ';'*) continue ;; esac
    [[ "$line" =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] || { echo "bad line in $file: $line" >&2; return 1; }
    environment+=("$line")
  done < "${file#-}"
  read -r -a command <<< "$(unit_value "$unit" ExecStart)"
  if [ -n "$user" ]; then
    IFS=: read -r _ _ _ _ _ home shell < <(getent passwd "$user")
    privileges+=(--reuid="$user" --regid="${group:-$user}" --init-groups)
    environment+=(HOME="$home" USER="$user" LOGNAME="$user" SHELL="$shell")
  fi
  if [ "$(unit_value "$unit" NoNewPrivileges)" = yes ]; then
    privileges+=(--no-new-privs)
  fi
  if [ "$namespaces" = yes ]; then
    sandbox=(unshare --mount --propagation private bash -c "$sandbox_script" sandbox
      "$(unit_value "$unit" PrivateTmp)" "$(unit_value "$unit" ProtectHome)"
      "$(unit_value "$unit" ProtectSystem)")
  fi
  exec "${sandbox[@]}" "${privileges[@]}" env -i "${environment[@]}" "${command[@]}"
}
run_unit() ( exec_unit "$@"; )
unit_is_off() { run_unit "$1" 2>&1 | grep 'is off' > /dev/null; }

for unit in qel-ssh qel-ssh-proxy qel-web; do
  check "$unit does nothing until a port is set" unit_is_off "$unit"
done
check "qel-recover runs (nothing to deliver)" run_unit qel-recover

# The notifier of /etc/default/qel reaches both doors' runners and the recovery as one
# --notify COMMAND, and only when it is set; a value that would break the command line stops
# the unit with status 78.
notify_words() { # notify_words VALUE: the runner's options of the doors, then of the recovery
  # shellcheck disable=SC2016  # the text is code for the shell that runs it
  env -i QEL_NOTIFY="$1" bash -c \
    'set -euo pipefail; . /usr/lib/qel/door_settings.sh; printf "%s|" "${limit_options[@]}" / "${recover_options[@]}"'
}
notify_table=(
  "|--state|/var/lib/qel/state|/|--recover|--spool|/var/spool/qel|--state|/var/lib/qel/state|"
  "qel-notify-mail group@example.org|--state|/var/lib/qel/state|--notify|qel-notify-mail group@example.org|/|--recover|--spool|/var/spool/qel|--state|/var/lib/qel/state|--notify|qel-notify-mail group@example.org|"
)
for row in "${notify_table[@]}"; do
  check "QEL_NOTIFY='${row%%|*}' gives the runners ${row#*|}" test "$(notify_words "${row%%|*}")" = "${row#*|}"
done
# shellcheck disable=SC2016  # the values are typed as they stand
for value in "/bin/sh -c 'id'" '$(id)' 'a;id' 'a`id`' 'no-such-notifier group@example.org'; do
  notify_words "$value" > /dev/null 2>&1
  check "QEL_NOTIFY=$value stops the unit with status 78" test $? = 78
done

# The operator's part: the ports (on loopback here) in /etc/default/qel.
door_port=$(free_port)
web_port=$(free_port)
sed -i -e "s/^QEL_SSH_PORT=.*/QEL_SSH_PORT=$door_port/" -e "s/^QEL_SSH_ADDRESS=.*/QEL_SSH_ADDRESS=127.0.0.1/" \
  -e "s/^QEL_WEB_PORT=.*/QEL_WEB_PORT=$web_port/" -e "s/^QEL_MAX_SESSIONS=.*/QEL_MAX_SESSIONS=64/" \
  /etc/default/qel
check "installing again keeps the operator's settings" \
  sh -c "dpkg -i '$deb' >/dev/null 2>&1 && grep -q '^QEL_SSH_PORT=$door_port\$' /etc/default/qel"
# Empty in the file: the door's sshd takes qel-ssh-door's defaults.
grace=$(sed -n 's/^QEL_SSH_LOGIN_SECONDS=//p' /etc/default/qel)
grace=${grace:-20}
unused=$(sed -n 's/^QEL_SSH_UNUSED_SECONDS=//p' /etc/default/qel)
unused=${unused:-20}

check "qel-ssh-proxy does nothing until QEL_SSH_PROXIES is set" unit_is_off qel-ssh-proxy
exec_unit qel-ssh > "$work/qel-ssh.log" 2>&1 &
ssh_door_pid=$!
pids+=($!)
exec_unit qel-web > "$work/qel-web.log" 2>&1 &
pids+=($!)
check "the SSH door listens on its port" wait_for_port "$door_port" 20
check "the web door listens on its port" wait_for_port "$web_port" 20

ssh_options=(-F /dev/null -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
  -o BatchMode=yes -o LogLevel=ERROR -o ConnectTimeout=10 -o IdentitiesOnly=yes
  -o IdentityFile=/dev/null)

# Unauthenticated connections from one address: past PerSourceMaxStartups one is dropped at once,
# before the door's banner.
per_source=$(sed -n 's/^QEL_SSH_MAX_STARTUPS_PER_ADDRESS=//p' /etc/default/qel)
per_source=${per_source:-4}
held=()
for ((i = 0; i < per_source; i++)); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$door_port"
  held+=("$fd")
  IFS= read -r -t 10 banner <&"$fd"
done
exec {extra}<>"/dev/tcp/127.0.0.1/$door_port"
IFS= read -r -t 10 banner <&"$extra"
check "past $per_source unauthenticated connections from one address the next is dropped" \
  test "${banner:0:7}" != SSH-2.0
exec {extra}>&-
for fd in "${held[@]}"; do exec {fd}>&-; done

# The bounds that take a while run meanwhile: a connection that never logs in, and one without a
# session (ssh -N); each must be closed by the door.
(
  exec 3<>"/dev/tcp/127.0.0.1/$door_port"
  start=$SECONDS
  timeout $((grace + 20)) cat <&3 >/dev/null
  echo "$? $((SECONDS - start))"
) > "$work/unauthenticated" &
bounds=($!)
( start=$SECONDS; timeout $((unused + 20)) ssh "${ssh_options[@]}" -p "$door_port" -N qel@127.0.0.1
  echo "$? $((SECONDS - start))" ) > "$work/no-session" 2>/dev/null &
bounds+=($!)

# -- Visitors: anonymous, no prompt (BatchMode), the title on a terminal.
export TERM=xterm-256color COLORTERM=truecolor LANG=C.UTF-8 QEL_PROBE=planted DISPLAY=:77
eval "$(ssh-agent -s)" >/dev/null
pids+=("$SSH_AGENT_PID")
mkfifo "$work/keys"
(sleep 30 > "$work/keys") &
keys_pid=$!
ssh "${ssh_options[@]}" -p "$door_port" -tt -A -Y -o SendEnv=COLORTERM -o SendEnv=LANG -o SendEnv=QEL_PROBE -o SetEnv=LC_ALL=C \
  qel@127.0.0.1 < "$work/keys" > "$work/visit" 2>&1 &
visitor=$!
end=$((SECONDS + 20))
until visible "$work/visit" | grep press > /dev/null || ((SECONDS > end)); do sleep 0.2; done
check "a visitor with no key and no password sees the title over ssh -tt" shows press "$work/visit"
runner=$(pgrep -u qel -f '^/usr/lib/qel/qel --door' | head -n 1)
if [ -n "$runner" ]; then
  tr '\0' '\n' < "/proc/$runner/environ" > "$work/environ"
  parent=$(awk '/^PPid:/ {print $2}' "/proc/$runner/status")
  check "the forced command execs the runner: its parent is sshd, no shell" \
    grep -q sshd "/proc/$parent/comm"
  check "the session has COLORTERM from the visitor" grep -qx COLORTERM=truecolor "$work/environ"
  check "the session has TERM from the visitor's terminal" grep -qx TERM=xterm-256color "$work/environ"
  check "no agent, no X11 display, no other variable of the visitor's reaches the session" \
    not grep -E '^(SSH_AUTH_SOCK|DISPLAY|QEL_PROBE|LANG|LC_ALL)=' "$work/environ"
  tr '\0' '\n' < "/proc/$runner/cmdline" > "$work/cmdline"
  check "the door's runner has the limits of /etc/default/qel and no notifier while none is set" \
    sh -c "grep -qx -- --max-sessions '$work/cmdline' && ! grep -qx -- --notify '$work/cmdline'"
else
  not_ok "no runner of the door is running for the visitor"
fi
kill "$keys_pid" "$visitor" 2>/dev/null
wait "$visitor" 2>/dev/null
ssh-agent -k >/dev/null
unset DISPLAY QEL_PROBE

# The runner's own cap of sessions per visitor's address, at its default (4): four visitors from
# 127.0.0.1 at once see the title, a fifth does not.
if /usr/lib/qel/qel --help 2>&1 | grep -- --max-per-address > /dev/null; then
  end=$((SECONDS + 15))  # the first visitor's session ends, and frees its place
  while pgrep -u qel -f '^/usr/lib/qel/qel --door' > /dev/null && ((SECONDS < end)); do sleep 0.2; done
  (sleep 60 > "$work/keys") &
  keys_pid=$!
  crowd=()
  for i in 1 2 3 4 5; do
    ssh "${ssh_options[@]}" -p "$door_port" -tt qel@127.0.0.1 < "$work/keys" > "$work/crowd$i" 2>&1 &
    crowd+=($!)
    end=$((SECONDS + 20))
    until shows press "$work/crowd$i" || ! kill -0 "${crowd[-1]}" 2>/dev/null || ((SECONDS > end)); do
      sleep 0.2
    done
  done
  all_show_title() { local file; for file; do shows press "$file" || return 1; done; }
  check "four visitors from one address at once see the title" \
    all_show_title "$work"/crowd[1-4]
  check "a fifth from the same address is refused" not shows press "$work/crowd5"
  kill "$keys_pid" "${crowd[@]}" 2>/dev/null
  for pid in "${crowd[@]}"; do wait "$pid" 2>/dev/null; done
else
  echo "ok - # skip: this runner has no cap of sessions per address yet"
fi

# -- The web door: its page, and a session over its WebSocket that shows the title.
check "the web door runs as qel, not as root" test "$(stat -c %U "/proc/${pids[1]}")" = qel
if [ "$namespaces" = yes ]; then
  check "the web door has no new privileges, and /etc and /usr read-only as its unit asks" \
    sh -c "grep -q '^NoNewPrivs:[[:space:]]*1' /proc/${pids[1]}/status &&
      findmnt -N ${pids[1]} -n -o OPTIONS /etc | grep -q '^ro' &&
      findmnt -N ${pids[1]} -n -o OPTIONS /usr | grep -q '^ro'"
else
  echo "ok - # skip: no mount namespaces here, so no sandbox for the units"
fi
QEL_TEST_WS="$source/door/web/node_modules/ws" node "$source/tests/package/web_visitor.js" "$web_port" > "$work/web.out" 2>&1
check "the web door's page answers" grep -qx page "$work/web.out"
check "a web visitor sees the title (the door and the runner as packaged)" grep -qx title "$work/web.out"

# -- An application through each door reaches the spool as the account's file, with its line in
# the index. The keys go from the title through the form to "Yes", then Esc leaves.
delivered() { # delivered HANDLE: its file in the spool, owned by qel, and its line in the index
  local files=(/var/spool/qel/*-qel-"$1".app)
  [ "${#files[@]}" = 1 ] && [ -s "${files[0]}" ] && [ "$(stat -c %U "${files[0]}")" = qel ] &&
    grep -q "\"file\":\"${files[0]##*/}\".*\"remote\":\"127.0.0.1\"" /var/spool/qel/index.jsonl
}
# door_application OUT HANDLE [SSH OPTION...]: an application typed over ssh on the door's port.
door_application() {
  local out=$1 handle=$2
  shift 2
  ssh_application "$out" "$handle" ssh "${ssh_options[@]}" "$@" -p "$door_port" -tt qel@127.0.0.1
}
# Both visits take a while (the fades, the credits): they run while the attacks go on, and are
# checked with the bounds below.
(
  door_application "$work/application-visit" Ssh1
  echo "$?" > "$work/application-status"
) &
bounds+=($!)
QEL_TEST_WS="$source/door/web/node_modules/ws" node "$source/tests/package/web_visitor.js" "$web_port" "$(application_keys Web1)" > "$work/web.out" 2>&1 &
bounds+=($!)

# -- Attacks on the door's port: each must be refused. A row: what, then the client's arguments;
# no output may show a command's result, a forwarded SSH banner or a file's contents.
attacks=(
  "a command instead of the door|-T qel@127.0.0.1 id"
  "a command with a terminal|-tt qel@127.0.0.1 id"
  "the sftp subsystem|-T -s qel@127.0.0.1 sftp"
  "a stdio forwarding (-W)|-W 127.0.0.1:$door_port qel@127.0.0.1"
  "a remote forwarding (-R)|-N -o ExitOnForwardFailure=yes -R 0:127.0.0.1:$door_port qel@127.0.0.1"
  "the account root|-T root@127.0.0.1 id"
  "the account nobody|-T nobody@127.0.0.1 id"
  "the account sshd|-T sshd@127.0.0.1 id"
)
for row in "${attacks[@]}"; do
  read -r -a arguments <<< "${row#*|}"
  refused "on the door: ${row%%|*}" 'uid=|SSH-2.0|root:x:' \
    ssh "${ssh_options[@]}" -p "$door_port" "${arguments[@]}"
done
# A tunnel (-w) needs a tun device on the client's side, which not every machine has; the
# running configuration is asked too.
if [ -c /dev/net/tun ]; then
  timeout 15 ssh "${ssh_options[@]}" -p "$door_port" -N -w any -o Tunnel=point-to-point \
    -o ExitOnForwardFailure=yes qel@127.0.0.1 < /dev/null > "$work/attack" 2>&1
  status=$?
  check "refused on the door: a tunnel (-w) (status $status)" \
    sh -c "[ $status = 255 ] && grep -qi 'tunnel.*fail' '$work/attack'"
fi
/usr/lib/qel/qel-sshd -T -f /run/qel-ssh/sshd_config \
  -C "user=qel,host=visitor,addr=127.0.0.1,laddr=127.0.0.1,lport=$door_port" > "$work/door-config"
door_setting() { grep -qx "$1" "$work/door-config"; }
for line in "permittunnel no" "maxstartups 10:30:100" "persourcemaxstartups 4" "logingracetime 20" \
  "unusedconnectiontimeout 20" "disableforwarding yes" "permituserenvironment no" "acceptenv COLORTERM"; do
  check "the door's running configuration has: $line" door_setting "$line"
done
mkdir -p "$work/copies"
for how in "" "-O"; do
  timeout 15 scp $how "${ssh_options[@]}" -P "$door_port" qel@127.0.0.1:/etc/passwd \
    "$work/copies/passwd" > "$work/attack" 2>&1
  check "refused on the door: scp $how of a file" test ! -e "$work/copies/passwd"
done
timeout 15 sftp "${ssh_options[@]}" -P "$door_port" -b - qel@127.0.0.1 <<< 'ls /' > "$work/attack" 2>&1
check "refused on the door: sftp" test $? != 0

# Local and dynamic forwardings open their port on the client; through it must come nothing of
# the door's own sshd (its banner) when asked for it.
forward_port=$(free_port)
probe() { # probe PORT [BYTES]: what comes back through a forwarding within 3 s
  # shellcheck disable=SC2016  # the text is code for the shell that runs it
  timeout 5 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 0; printf "$2" >&3; timeout 3 cat <&3' _ "$@"
}
for how in "-L $forward_port:127.0.0.1:$door_port" "-D $forward_port"; do
  read -r -a arguments <<< "$how"
  ssh "${ssh_options[@]}" -p "$door_port" -N "${arguments[@]}" qel@127.0.0.1 > /dev/null 2>&1 &
  client=$!
  wait_for_port "$forward_port" 10
  socks=""
  [ "${how:0:2}" = -D ] && socks=$(printf '\\x04\\x01\\x%02x\\x%02x\\x7f\\x00\\x00\\x01\\x00' \
    $((door_port / 256)) $((door_port % 256)))
  probe "$forward_port" "$socks" > "$work/attack" 2>&1
  check "refused on the door: ${how%% *} forwarding" not grep -q SSH-2.0 "$work/attack"
  kill "$client" 2>/dev/null
  wait "$client" 2>/dev/null
done

# -- The account by every other way: the system's sshd (a stand-in on another port, with the
# system's own configuration and PAM service), with and without a key; su, runuser and the shell.
ssh-keygen -q -t ed25519 -N '' -f "$work/operator_host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/key"
install -d -o root -g root -m 0755 /var/lib/qel/.ssh
install -o root -g root -m 0644 "$work/key.pub" /var/lib/qel/.ssh/authorized_keys
operator_port=$(free_port)
mkdir -p /run/sshd
/usr/sbin/sshd -D -e -f /etc/ssh/sshd_config -p "$operator_port" -o ListenAddress=127.0.0.1 \
  -o PidFile=none -h "$work/operator_host_key" > "$work/operator-sshd.log" 2>&1 &
operator_sshd_pid=$!
pids+=("$operator_sshd_pid")
wait_for_port "$operator_port" 10
printf '#!/bin/sh\necho\n' > "$work/askpass"
chmod 755 "$work/askpass"
operator_attacks=(
  "a command with the account's key|-o IdentityFile=$work/key -T qel@127.0.0.1 id"
  "a terminal with the account's key|-o IdentityFile=$work/key -tt qel@127.0.0.1"
  "a forwarding with the account's key|-o IdentityFile=$work/key -W 127.0.0.1:$door_port qel@127.0.0.1"
  "an empty password|-o BatchMode=no -o PreferredAuthentications=password,keyboard-interactive -o NumberOfPasswordPrompts=1 -T qel@127.0.0.1 id"
  "no password at all|-o PreferredAuthentications=none -T qel@127.0.0.1 id"
)
for row in "${operator_attacks[@]}"; do
  read -r -a arguments <<< "${row#*|}"
  refused "by the system's sshd: ${row%%|*}" 'uid=|SSH-2.0|press' \
    env SSH_ASKPASS="$work/askpass" SSH_ASKPASS_REQUIRE=force \
    ssh "${ssh_options[@]}" -p "$operator_port" "${arguments[@]}"
done
timeout 15 sftp "${ssh_options[@]}" -o IdentityFile="$work/key" -P "$operator_port" -b - \
  qel@127.0.0.1 <<< 'ls /' > "$work/attack" 2>&1
check "refused by the system's sshd: sftp with the account's key" test $? != 0
check "the system's sshd refuses the account in PAM's account check" \
  grep -q "Access denied for user qel by PAM account configuration" "$work/operator-sshd.log"
kill "$operator_sshd_pid"
rm -rf /var/lib/qel/.ssh

door_command=$(cat /run/qel-ssh/door-command)
local_attacks=(
  "su by root|su -s /bin/sh qel -c id"
  "su by root to the login shell|su qel -c id"
  "su by another user|setpriv --reuid=nobody --regid=nogroup --clear-groups su qel -c id"
  "runuser -l through the login shell|runuser -l qel -c id"
  "the login shell with a command|setpriv --reuid=qel --regid=qel --init-groups /usr/lib/qel/qel-shell -c id"
  "the login shell, interactive|setpriv --reuid=qel --regid=qel --init-groups /usr/lib/qel/qel-shell"
)
for row in "${local_attacks[@]}"; do
  read -r -a arguments <<< "${row#*|}"
  refused "${row%%|*}" 'uid=' "${arguments[@]}"
done
# login on a terminal of its own, as root: -f skips the password, leaving the account check.
refused "login -f on a terminal" 'uid=|Last login' script -qec "login -f qel" /dev/null
refused "the login shell with the door's command and more" 'uid=' \
  setpriv --reuid=qel --regid=qel --init-groups /usr/lib/qel/qel-shell -c "$door_command; id"
# PAM's account check, as each service asks it (cron and at included).
for service in login su sshd cron atd; do
  check "PAM service $service refuses the account" not quietly pamtester "$service" qel acct_mgmt
done
# A job of the account for at and for cron, each run by its daemon: both daemons ask PAM and
# must not run it. They run in a mount namespace of their own, on spool directories and a /run of
# their own, so that they see these jobs alone and leave nothing on the machine.
if [ "$namespaces" = yes ]; then
  proof=$(mktemp -d /tmp/qel-package-proof-XXXXXX)
  chown qel "$proof"
  # shellcheck disable=SC2016  # the text is code for the shell that runs it
  unshare --mount --propagation private bash -euc '
    proof=$1
    mount -t tmpfs -o mode=0755 tmpfs /run
    mount -t tmpfs -o mode=1730 tmpfs /var/spool/cron/crontabs
    chgrp crontab /var/spool/cron/crontabs
    for dir in atjobs atspool; do
      mount -t tmpfs -o mode=1770 tmpfs /var/spool/cron/$dir
      chown daemon:daemon /var/spool/cron/$dir
    done
    install -o daemon -g daemon -m 0600 /dev/null /var/spool/cron/atjobs/.SEQ  # at numbers its jobs in it
    crontab -u qel - <<< "@reboot id > $proof/cron"
    cd / && runuser -u qel -- at now <<< "id > $proof/at" 2> /dev/null
    timeout 3 atd -f || true
    timeout 3 cron -f || true
    echo queued
  ' _ "$proof" > "$work/cron-at" 2>&1
  check "an at job and a cron job of the account were queued" grep -qx queued "$work/cron-at"
  check "refused: the account's at job (atd)" test ! -e "$proof/at"
  check "refused: the account's cron job (cron)" test ! -e "$proof/cron"
  rm -rf "$proof"
else
  echo "ok - # skip: no mount namespaces here for the at and cron daemons"
fi

# -- The bounds and the applications that ran meanwhile.
for pid in "${bounds[@]}"; do wait "$pid" 2>/dev/null; done
read -r status < "$work/application-status"
check "a visitor's session over ssh ends after the application and Esc (status $status)"   test "$status" = 0
check "the SSH visitor's application is in the spool, with its index line" delivered Ssh1
check "a web visitor's session ends after the application and Esc" grep -qx ended "$work/web.out"
check "the web visitor's application is in the spool, with its index line" delivered Web1
read -r status took < "$work/unauthenticated"
check "a connection that never logs in is closed after about $grace s (took ${took}s)" \
  test "$status" = 0 -a "$took" -le $((grace + 10))
read -r status took < "$work/no-session"
check "a connection without a session (ssh -N) is closed after about $unused s (took ${took}s)" \
  test "$status" = 255 -a "$took" -le $((unused + 10))

check "the recovery at boot runs as qel" run_unit qel-recover
same_sshd() { operator_sshd | cmp -s - "$work/sshd.before"; }
check "the system's sshd configuration is untouched while the door runs" same_sshd

# -- Behind a load balancer: QEL_SSH_PROXIES names it (127.0.0.1 here), the door's sshd moves
# to 127.0.0.1 port QEL_SSH_LOCAL_PORT and qel-ssh-proxy takes the door's port. A visitor whose
# connection opens with a PROXY header naming 192.0.2.9 gets that address in the index; a
# connection from another address is refused.
kill "$ssh_door_pid"
wait "$ssh_door_pid" 2>/dev/null
local_port=$(free_port)
sed -i -e "s/^QEL_SSH_PROXIES=.*/QEL_SSH_PROXIES=127.0.0.1/" \
  -e "s/^QEL_SSH_LOCAL_PORT=.*/QEL_SSH_LOCAL_PORT=$local_port/" /etc/default/qel
exec_unit qel-ssh > "$work/qel-ssh-behind.log" 2>&1 &
pids+=($!)
exec_unit qel-ssh-proxy > "$work/qel-ssh-proxy.log" 2>&1 &
pids+=($!)
check "the door's sshd listens on 127.0.0.1 port QEL_SSH_LOCAL_PORT" wait_for_port "$local_port" 20
check "the receiver listens on the door's port" wait_for_port "$door_port" 20
check "the receiver's records are root's, mode 755" \
  test "$(stat -c '%U %a' /run/qel-ssh-proxy/proxied)" = "root 755"
check "the door's command takes the receiver's records" \
  grep -q -- "'--proxy-records' '/run/qel-ssh-proxy/proxied'" /run/qel-ssh/door-command
balancer="bash -c 'exec 3<>/dev/tcp/127.0.0.1/$door_port && printf \"PROXY TCP4 192.0.2.9 127.0.0.1 40000 $door_port\\r\\n\" >&3 && { cat <&3 & cat >&3; }'"
door_application "$work/proxied-visit" Prx1 -o ProxyCommand="$balancer"
check "a visitor through the balancer ends after the application and Esc (status $?)" test $? = 0
check "its index line names the visitor the balancer named" \
  grep -q '"file":"[^"]*-qel-Prx1.app".*"remote":"192.0.2.9"' /var/spool/qel/index.jsonl
refused "a connection to the receiver from an address that is no balancer" 'SSH-2.0' \
  ssh "${ssh_options[@]}" -b 127.0.0.2 -p "$door_port" qel@127.0.0.1
check "the receiver says so" grep -q "refused a connection from 127.0.0.2" "$work/qel-ssh-proxy.log"

# -- Purge: stop the doors; the spool keeps its applications, and nothing else may stay.
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
pids=()
end=$((SECONDS + 15))
while pgrep -u qel >/dev/null && ((SECONDS < end)); do sleep 0.2; done
check "no process of the account is left once the doors are stopped" not pgrep -u qel -a
spool_sums() { (cd /var/spool/qel && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }
spool_sums > "$work/spool.before"
plant_links
dpkg --purge qel > "$work/purge" 2>&1
check "dpkg --purge removes the package" not quietly dpkg -s qel
check "the purge says the spool is kept" grep -q "/var/spool/qel are kept" "$work/purge"
check "the account is gone" not quietly getent passwd qel
check "its group is gone" not quietly getent group qel
ours > "$work/ours.after"
check "nothing of the package is left but the spool" diff "$work/ours.before" "$work/ours.after"
same_spool() { [ "$(wc -l < "$work/spool.before")" -ge 4 ] && spool_sums | cmp -s - "$work/spool.before"; }
check "the spool keeps the three applications and the index byte for byte" same_spool
check "the spool now belongs to root" test "$(find /var/spool/qel -not -user root | wc -l)" = 0
check "the system's sshd configuration is byte for byte as before" same_sshd
planted_decoys_kept "the purge"

# -- Installed again over the kept spool: it is the account's again, the link in it not followed.
check "dpkg -i installs the package over the kept spool" quietly dpkg -i "$deb"
check "the kept spool is the account's again" test "$(stat -c %U /var/spool/qel/index.jsonl)" = qel
planted_decoys_kept "the reinstall"
dpkg --purge qel > "$work/purge" 2>&1
planted_decoys_kept "the second purge"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed; the doors' logs:"
  cat "$work/qel-ssh.log" "$work/qel-web.log" "$work/operator-sshd.log" 2>/dev/null | tail -n 40
  exit 1
fi
echo "all checks passed"
