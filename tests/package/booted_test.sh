#!/usr/bin/env bash
# The Debian package under a real systemd: a Debian 12 root made by mmdebstrap (once, then kept
# in BUILD_DIR/booted-root; the mail systems' packages fetched into it beforehand, since the
# booted machine has no network), booted with systemd-nspawn on a private network and driven
# with nsenter (the host itself need run no systemd). In it, with exim4 and then with Postfix:
# the package installed as an operator installs it, both doors visited with real clients (the
# host's ssh and a WebSocket client, in the machine's network), each application mailed once
# within 60 s, the notices left pending at a boot mailed by it while the doors listen within 5 s
# and no unit fails, each event in the journal with its priority, each bad setting refused with
# status 78 and one line, a door that cannot listen failing its start, the sandbox scores of
# systemd-analyze security, a visitor told of an upgrade mid-session, and the PROXY records
# closed to other accounts. Needs root, mmdebstrap and systemd-container (exit status 77, a skip,
# otherwise). Boots under a lock of the machine (QEL_SYSTEM_LOCK, default
# /run/lock/qel-booted.lock), so two runs never boot at once.
#   tests/package/booted_test.sh BUILD_DIR
set -uo pipefail

if [ "$(id -u)" != 0 ]; then
  echo "skip: the booted test boots a machine and needs root"
  exit 77
fi
for tool in mmdebstrap systemd-nspawn nsenter; do
  if ! command -v "$tool" > /dev/null; then
    echo "skip: no $tool here (scripts/deps.sh test installs it)"
    exit 77
  fi
done
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(realpath "$1")
source=$(realpath "$(dirname "$0")/../..")
deb_log=$(mktemp)
cmake --build "$build" --target deb > "$deb_log" 2>&1
deb=$(grep -E '\.deb$' "$deb_log" | tail -n 1)
if [ ! -f "$deb" ]; then
  tail -n 30 "$deb_log"
  rm -f "$deb_log"
  echo "not ok - the package builds"
  exit 1
fi
rm -f "$deb_log"
. "$source/tests/package/door_visits.sh"

lock=${QEL_SYSTEM_LOCK:-/run/lock/qel-booted.lock}
exec {lock_fd}> "$lock"
flock "$lock_fd"

work=$(mktemp -d /tmp/qel-booted-XXXXXX)
machine=qelboot$$
nspawn=
leader=
mounted_nspawn=no
. "$source/tests/package/checks.sh"
inside() { nsenter -t "$leader" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
in_network() { nsenter -t "$leader" -n "$@"; } # a program of the host in the machine's network
# until_true SECONDS COMMAND...: polls the command every 0.2 s; false at the limit.
until_true() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

poweroff() {
  [ -n "$nspawn" ] || return 0
  inside systemctl poweroff > /dev/null 2>&1
  timeout 60 tail --pid="$nspawn" -f /dev/null || kill -KILL "$nspawn" 2> /dev/null
  wait "$nspawn" 2> /dev/null
  nspawn=
}
cleanup() {
  [ -z "${squatter:-}" ] || kill "$squatter" 2> /dev/null
  poweroff
  if [ "$mounted_nspawn" = yes ]; then umount /run/systemd/nspawn; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" TERM INT

# -- The root, made once: Debian 12 with systemd, sshd and what the package needs; exim4's and
# Postfix's packages wait in directories of their own.
packages=systemd,systemd-sysv,dbus,openssh-server,openssh-client,passwd,init-system-helpers,util-linux,iproute2,procps,fonts-dejavu-core,debconf
cache=$build/booted-root
if [ "$(cat "$cache/packages" 2> /dev/null)" != "$packages" ]; then
  rm -rf "$cache"
  mkdir -p "$cache"
  started=$SECONDS
  fetch() { # fetch DIR PACKAGE...: their .deb files and those of their dependencies, into DIR
    echo "mkdir -p \"\$1/$1/partial\" && chroot \"\$1\" apt-get install -q -y --download-only -o Dir::Cache::Archives=/$1/ ${*:2} > /dev/null"
  }
  if ! mmdebstrap --variant=apt --include="$packages" \
    --customize-hook="$(fetch var/cache/qel-exim exim4-daemon-light)" \
    --customize-hook="$(fetch var/cache/qel-postfix postfix)" \
    bookworm "$cache/root" > "$work/mmdebstrap.log" 2>&1; then
    tail -20 "$work/mmdebstrap.log"
    echo "not ok - mmdebstrap made no Debian root"
    exit 1
  fi
  rm -f "$cache"/root/var/cache/qel-*/partial -r
  echo "$packages" > "$cache/packages"
  echo "# the Debian root made in $((SECONDS - started)) s"
fi
cp -a "$cache/root" "$work/root"
cp "$deb" "$work/root/root/qel.deb"

found_leader() {
  leader=$(pgrep -P "$nspawn" | head -n 1)
  [ -n "$leader" ]
}
# boot: the machine up, $leader its init.
boot() {
  if ! mountpoint -q /run/systemd/nspawn; then
    mkdir -p /run/systemd/nspawn
    mount -t tmpfs tmpfs /run/systemd/nspawn && mounted_nspawn=yes
  fi
  systemd-nspawn -q -b --private-network --register=no --keep-unit -M "$machine" \
    -D "$work/root" < /dev/null >> "$work/console.log" 2>&1 {lock_fd}>&- &
  nspawn=$!
  leader=
  until_true 20 found_leader || return 1
  until_true 60 sh -c "nsenter -t $leader -a systemctl is-system-running 2>/dev/null |
    grep -qE '^(running|degraded)$'"
}
if ! boot; then
  tail -30 "$work/console.log"
  echo "not ok - the machine did not boot"
  exit 1
fi
ok "the machine booted ($(inside systemctl is-system-running))"

# -- Installed as an operator would, with exim4 (Debian's default mail system, local delivery).
install_mta() { # install_mta DIR: the mail system whose packages wait in DIR
  # The libraries first: dpkg -i orders the set by its dependencies, not by pre-dependencies.
  inside env DEBIAN_FRONTEND=noninteractive sh -c \
    "dpkg -i /var/cache/$1/lib*.deb && dpkg -i /var/cache/$1/*.deb" > "$work/mta.log" 2>&1 ||
    { tail -5 "$work/mta.log"; return 1; }
}
check "exim4 installs" install_mta qel-exim
check "the package installs" sh -c "nsenter -t $leader -a dpkg -i /root/qel.deb > '$work/install.log' 2>&1"
inside useradd --create-home warden
check "no unit failed after the install" test -z "$(inside systemctl --failed --no-legend --plain)"

settings() { # settings NAME=VALUE...: /etc/default/qel as packaged, with these set
  local file=$work/root/etc/default/qel pair
  cp "$source/packaging/default" "$file"
  for pair in "$@"; do sed -i "s|^${pair%%=*}=.*|$pair|" "$file"; done
}
good=(QEL_SSH_PORT=2222 QEL_WEB_PORT=8080 "QEL_NOTIFY=qel-notify-mail warden")
settings "${good[@]}"
check "both doors start" inside systemctl restart qel-ssh qel-web
listening() { [ -n "$(inside ss -Hltn "sport = :$1")" ]; }
check "the SSH door listens once its unit is active" listening 2222
check "the web door listens once its unit is active" listening 8080

# -- The units' sandbox, as systemd-analyze scores it (lower is safer).
score() { inside systemd-analyze security "$1" 2> /dev/null | sed -n 's/.*exposure level for .*: \([0-9.]*\).*/\1/p'; }
for unit in qel-web qel-recover qel-ssh-proxy qel-notify; do
  value=$(score "$unit")
  check "$unit's exposure is at most 2.5 (${value:-none})" awk "BEGIN { exit !(${value:-99} <= 2.5) }"
done
echo "# qel-ssh's exposure: $(score qel-ssh) (sshd runs as root and becomes the visitors' account)"

# -- Mail from each door: each application mailed once, within 60 s of its end.
ssh_options=(-F /dev/null -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
  -o BatchMode=yes -o LogLevel=ERROR -o ConnectTimeout=10)
ssh_visit() { # ssh_visit OUT HANDLE
  ssh_application "$1" "$2" in_network ssh "${ssh_options[@]}" -p 2222 -tt qel@127.0.0.1
}
web_visit() { # web_visit OUT HANDLE
  QEL_TEST_WS="$source/door/web/node_modules/ws" in_network node \
    "$source/tests/package/web_visitor.js" 8080 "$(application_keys "$2")" > "$1" 2>&1
}
spool_file() { find "$work/root/var/spool/qel" -name "*-qel-$1.app" | head -n 1; }
pending() { find "$work/root/var/lib/qel/state/notify" -name '*.pending' | wc -l; }
pending_at_least() { [ "$(pending)" -ge "$1" ]; }
mails_of() { # mails_of HANDLE: how many mails the group has of its application
  local file
  file=$(spool_file "$1")
  [ -n "$file" ] || { echo 0; return; }
  grep -c "^Message-ID: <${file##*/}@qel>" "$work/root/var/mail/warden" 2> /dev/null
  return 0
}
mailed_once() { [ "$(mails_of "$1")" = 1 ]; }
# mailed_within HANDLE...: each is mailed within 60 s; then, 3 s later, still once.
all_mailed() { # all_mailed HANDLE...: each mailed once
  local handle
  for handle in "$@"; do mailed_once "$handle" || return 1; done
}
mailed_within() {
  local handle start=$SECONDS took
  for handle in "$@"; do
    check "$handle is in the spool" test -n "$(spool_file "$handle")"
  done
  until_true 60 all_mailed "$@"
  took=$((SECONDS - start))
  sleep 3
  for handle in "$@"; do
    check "$handle was mailed once, within 60 s (all in $took s; $(mails_of "$handle") mail(s))" \
      mailed_once "$handle"
  done
}
visit_both() { # visit_both SSH-HANDLE WEB-HANDLE: one visitor at each door at once
  ssh_visit "$work/ssh-$1" "$1" &
  local ssh_pid=$!
  web_visit "$work/web-$2" "$2"
  wait "$ssh_pid"
  check "the ssh visitor was told $1's application reached the group" \
    shows "qel: your application qel-$1.app has reached the group" "$work/ssh-$1"
  check "the web visitor was told $2's application reached the group" \
    grep -q "qel: your application qel-$2.app has reached the group" "$work/web-$2"
  mailed_within "$1" "$2"
}
visit_both ExSs ExWb

# The journal has each event of its unit, with its priority.
journal_has() { # journal_has UNIT PRIORITY TEXT: within 5 s (journald files syslog lines apart)
  until_true 5 journal_now "$@"
}
journal_now() { inside journalctl -q -u "$1" -p "$2" -o cat --no-pager | grep -q -- "$3"; }
check "qel-ssh's journal has the delivery as a notice" journal_has qel-ssh notice "delivered /var/spool/qel/.*-qel-ExSs.app"
check "qel-web's journal has the delivery as a notice" journal_has qel-web notice "delivered /var/spool/qel/.*-qel-ExWb.app"
check "qel-web's journal has the notice sent" journal_has qel-web notice "notified: /var/spool/qel/.*-qel-ExWb.app"

# -- A live session when the package is upgraded: the visitor is told, nothing is lost.
keys=$work/upgrade-keys
mkfifo "$keys"
in_network ssh "${ssh_options[@]}" -p 2222 -tt qel@127.0.0.1 < "$keys" > "$work/upgrade-visit" 2>&1 &
visitor=$!
exec {keys_fd}> "$keys"
until_true 20 shows press "$work/upgrade-visit"
check "an upgrade with a live session installs" sh -c "nsenter -t $leader -a dpkg -i /root/qel.deb > '$work/upgrade.log' 2>&1"
timeout 30 tail --pid="$visitor" -f /dev/null
wait "$visitor"
status=$?
exec {keys_fd}>&-
check "the visitor is told the door stops (ssh status $status)" shows "qel: the door is stopping" "$work/upgrade-visit"
check "ssh ends with the session's status, not 255" test "$status" != 255
check "both doors run again after the upgrade" inside systemctl is-active -q qel-ssh qel-web

# -- Bad settings: each refused at start, status 78, one line in the unit's journal.
in_network python3 -c 'import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 8181)); s.listen(); time.sleep(120)' {lock_fd}>&- &
squatter=$!
until_true 10 listening 8181
bad_settings=(
  "qel-ssh|QEL_SSH_PORT=22x|QEL_SSH_PORT=22x: a whole number"
  "qel-ssh|QEL_SSH_PORT=22|the port of the system's sshd"
  "qel-web|QEL_WEB_PORT=2222|QEL_SSH_PORT has that port already"
  "qel-web|QEL_WEB_PORT=80|a whole number from 1024"
  "qel-web|QEL_WEB_PORT=8181|another program listens on port 8181"
  "qel-web|QEL_NOTIFY=no-such-notifier|the program no-such-notifier is not found"
  "qel-ssh|QEL_IDLE_SECONDS=soon|QEL_IDLE_SECONDS=soon: a whole number"
  "qel-web|QEL_WEB_MAX_PER_ADDRESS=0|QEL_WEB_MAX_PER_ADDRESS must be a whole number"
  "qel-web|QEL_WEB_ADDRESS=here|QEL_WEB_ADDRESS must be an IP address"
)
# refused_at_start UNIT TEXT: the restart fails, the unit's process ended 78 and said one line.
refused_at_start() {
  local unit=$1 text=$2 id lines
  inside systemctl reset-failed "$unit" 2> /dev/null
  ! inside systemctl restart "$unit" 2> /dev/null || return 1
  [ "$(inside systemctl show -p ExecMainStatus --value "$unit")" = 78 ] || return 1
  id=$(inside systemctl show -p InvocationID --value "$unit")
  lines=$(inside journalctl -q _SYSTEMD_INVOCATION_ID="$id" -o cat --no-pager)
  echo "$lines" > "$work/refusal"
  [ "$(echo "$lines" | wc -l)" = 1 ] && grep -q -- "$text" <<< "$lines"
}
for row in "${bad_settings[@]}"; do
  IFS='|' read -r unit setting text <<< "$row"
  settings "${good[@]}" "$setting"
  if refused_at_start "$unit" "$text"; then
    ok "$setting is refused by $unit: status 78, one line: $(cat "$work/refusal")"
  else
    not_ok "$setting is refused by $unit: status 78, one line: $(head -c 300 "$work/refusal")"
  fi
done
kill "$squatter" 2> /dev/null
# A door that cannot listen for a reason no check sees fails its start, not later.
not_started() { ! inside systemctl restart "$1" 2> /dev/null && ! inside systemctl is-active -q "$1"; }
for row in "qel-ssh|QEL_SSH_ADDRESS=192.0.2.1" "qel-web|QEL_WEB_ADDRESS=192.0.2.1"; do
  IFS='|' read -r unit setting <<< "$row"
  settings "${good[@]}" "$setting"
  inside systemctl reset-failed "$unit" 2> /dev/null
  check "systemctl start fails when $unit cannot listen ($setting)" not_started "$unit"
done
settings "${good[@]}"
inside systemctl reset-failed
check "both doors start again" inside systemctl restart qel-ssh qel-web

# -- A full spool: the application is kept for later (a warning in qel-ssh's journal) and the
# next recovery delivers it, its notice sent.
qel_ids="uid=$(inside id -u qel),gid=$(inside id -g qel)"
inside mount -t tmpfs -o "size=64k,mode=0750,$qel_ids" tmpfs /var/spool/qel
inside sh -c 'cat /dev/zero > /var/spool/qel/filler 2> /dev/null; true'
inside systemctl restart qel-ssh
ssh_visit "$work/ssh-ExFu" ExFu
check "a visitor of a full spool is told the application is kept" \
  shows "could not be stored yet; it is kept and will be delivered" "$work/ssh-ExFu"
check "qel-ssh's journal has the application kept for later as a warning" \
  journal_has qel-ssh warning "kept for later: .*No space left on device"
inside umount /var/spool/qel
check "the next recovery delivers it" inside systemctl start qel-recover
inside systemctl start qel-notify
mailed_within ExFu

# -- The PROXY receiver's records: root's, entered by the door's account alone.
settings "${good[@]}" QEL_SSH_PROXIES=192.0.2.1
inside systemctl restart qel-ssh qel-ssh-proxy
check "the receiver runs behind a balancer's setting" inside systemctl is-active -q qel-ssh-proxy
until_true 10 inside test -d /run/qel-ssh-proxy/proxied
check "its records' directory is root's and the door's group's alone (0750)" \
  test "$(inside stat -c '%U:%G %a' /run/qel-ssh-proxy)" = "root:qel 750"
check "another account cannot list the records" not quietly inside runuser -u nobody -- ls /run/qel-ssh-proxy/proxied
check "the door's account can" quietly inside runuser -u qel -- ls /run/qel-ssh-proxy/proxied
settings "${good[@]}"
inside systemctl restart qel-ssh qel-ssh-proxy

# -- Notices left pending at a boot: recovery delivers, the doors listen within 5 s of its start,
# no unit fails, and the boot's notices are mailed within 60 s.
# pending_boot MTA-UNIT HANDLE...: the mail system stopped, one ssh visitor per handle, a reboot.
pending_boot() {
  local mta=$1 handle start
  shift
  inside systemctl stop "$mta"
  for handle in "$@"; do
    ssh_visit "$work/ssh-$handle" "$handle"
    check "$handle reached the spool with the mail system down" \
      shows "qel: your application qel-$handle.app has reached the group" "$work/ssh-$handle"
  done
  local count=$#
  until_true 20 pending_at_least "$count"
  check "the notices wait ($(pending) pending)" test "$(pending)" -ge "$count"
  check "qel-ssh's journal has the notifier's failure as a warning, with what it said" \
    journal_has qel-ssh warning "the notifier for .*-qel-$handle.app failed: .*exit status 75: qel-notify-mail: "
  poweroff
  boot || { not_ok "the machine boots again"; return; }
  start=$(inside systemctl show -p ExecMainStartTimestampMonotonic --value qel-recover)
  for unit in qel-ssh qel-web; do
    local active
    active=$(inside systemctl show -p ActiveEnterTimestampMonotonic --value "$unit")
    check "$unit listened $(((active - start) / 1000)) ms after recovery began (at most 5 s)" \
      test "$start" -gt 0 -a "$active" -gt 0 -a $((active - start)) -le 5000000
  done
  check "no unit failed at the boot" test -z "$(inside systemctl --failed --no-legend --plain)"
  check "the system is running, not degraded" test "$(inside systemctl is-system-running)" = running
  mailed_within "$@"
  check "no notice waits" test "$(pending)" = 0
  check "qel-notify's journal has each notice sent" journal_has qel-notify notice "notified: .*-qel-$handle.app"
}
pending_boot exim4 ExP1 ExP2

# -- Postfix ("Local only") in exim4's place. Without any mail system the mail notifier is refused.
inside env DEBIAN_FRONTEND=noninteractive dpkg --purge exim4 exim4-daemon-light exim4-base exim4-config > /dev/null 2>&1
check "QEL_NOTIFY=qel-notify-mail without a mail system is refused with status 78" \
  refused_at_start qel-web "no mail system on this host"
echo "postfix postfix/main_mailer_type select Local only" | inside debconf-set-selections
check "postfix installs" install_mta qel-postfix
inside systemctl reset-failed
check "both doors start with Postfix" inside systemctl restart qel-ssh qel-web
visit_both PfSs PfWb
pending_boot postfix PfP1

poweroff
if [ "$failures" = 0 ]; then
  echo "the package under systemd: all held"
else
  echo "the package under systemd: $failures check(s) failed"
  exit 1
fi
