# The doors' settings from /etc/default/qel, as systemd hands them over in the environment
# (EnvironmentFile=), each checked before it reaches a command line or the sshd configuration.
# Sourced by the units' start scripts; a bad value stops the unit with one line naming it and
# status 78 (a configuration error, which systemd does not restart). A setting left empty is not
# passed on: the program's own default applies, written once in the doors' defaults.
# The names it sets are read by the scripts that source it.
# shellcheck shell=bash disable=SC2034

readonly QEL_LIB=/usr/lib/qel
readonly QEL_STATE=/var/lib/qel/state
# Where qel-ssh-proxy.service records the visitors' addresses for the SSH door's runners.
readonly QEL_PROXY_RECORDS=/run/qel-ssh-proxy/proxied

settings_error() {
  echo "qel: /etc/default/qel: $*" >&2
  exit 78
}

# setting NAME DEFAULT: the variable's value, the default where it is unset or empty.
setting() {
  local value=${!1:-}
  printf '%s' "${value:-$2}"
}

# number NAME DEFAULT MIN MAX: a whole number within MIN..MAX.
number() {
  local value
  value=$(setting "$1" "$2")
  # shellcheck disable=SC2015  # the error when either test fails
  [[ "$value" =~ ^[0-9]{1,7}$ ]] && ((10#$value >= $3 && 10#$value <= $4)) ||
    settings_error "$1=$value: a whole number from $3 to $4 is needed"
  printf '%s' "$((10#$value))"
}

# path NAME DEFAULT: an absolute path of plain characters (it becomes a word of a command line).
path() {
  local value
  value=$(setting "$1" "$2")
  [[ "$value" =~ ^/[A-Za-z0-9._/+-]*$ && ! "$value" =~ (^|/)\.\.(/|$) ]] ||
    settings_error "$1=$value: an absolute path of letters, digits and ._/+- is needed"
  printf '%s' "$value"
}

# command NAME: a program and its arguments, words split at blanks as the runner splits them,
# each word plain characters (the whole becomes a quoted word of the SSH door's command line).
command_words() {
  local value
  value=$(setting "$1" '')
  [[ "$value" =~ ^[A-Za-z0-9._/+@=:,\ -]*$ ]] ||
    settings_error "$1=$value: a program and its arguments of letters, digits and ._/+@=:,- is needed"
  printf '%s' "$value"
}

# The ports the system's own sshd listens on, from its configuration (22 where none is named).
system_sshd_ports() {
  [ -e /etc/ssh/sshd_config ] || return 0
  local ports
  ports=$(cat /etc/ssh/sshd_config /etc/ssh/sshd_config.d/*.conf 2>/dev/null |
    sed -n 's/^[[:space:]]*[Pp][Oo][Rr][Tt][[:space:]]\{1,\}\([0-9]\{1,5\}\).*/\1/p')
  printf '%s\n' "${ports:-22}"
}

# port_for NAME PORT: PORT is free for the door named by setting NAME: not the system sshd's, not
# the other door's, and no program listens on it yet.
port_for() {
  local name=$1 port=$2 other
  if system_sshd_ports | grep -qx "$port"; then
    settings_error "$name=$port: that is the port of the system's sshd (/etc/ssh/sshd_config); another is needed"
  fi
  for other in QEL_SSH_PORT QEL_WEB_PORT QEL_TELNET_PORT; do
    [ "$other" != "$name" ] && [ "${!other:-}" = "$port" ] &&
      settings_error "$name=$port: $other has that port already; each door needs one of its own"
  done
  if [ -n "$proxies" ] && [ "$name" = QEL_WEB_PORT ] && [ "$(setting QEL_SSH_LOCAL_PORT 2322)" = "$port" ]; then
    settings_error "$name=$port: QEL_SSH_LOCAL_PORT has that port already; each door needs one of its own"
  fi
  if command -v ss >/dev/null && [ -n "$(ss -Hltn "sport = :$port" 2>/dev/null)" ]; then
    settings_error "$name=$port: another program listens on port $port already"
  fi
  return 0
}

# The notifier's program must be there: a bare name is looked for where the runner looks for it,
# in /usr/lib/qel, then on PATH. The mail notifier needs a mail system on this host.
check_notifier() {
  local words program found
  read -r -a words <<< "$notifier"
  [ ${#words[@]} -gt 0 ] || return 0
  program=${words[0]}
  if [[ "$program" == */* ]]; then
    found=$program
  elif [ -x "$QEL_LIB/$program" ]; then
    found=$QEL_LIB/$program
  else
    found=$(command -v "$program" || true)
  fi
  if [ -z "$found" ] || [ ! -f "$found" ] || [ ! -x "$found" ]; then
    settings_error "QEL_NOTIFY=$notifier: the program $program is not found"
  fi
  if [ "${found##*/}" = qel-notify-mail ] && [ ! -x /usr/sbin/sendmail ]; then
    settings_error "QEL_NOTIFY=$notifier: no mail system on this host (install one, such as exim4-daemon-light or postfix)"
  fi
  return 0
}

# option_if_set OPTION NAME MIN MAX: adds OPTION VALUE to limit_options where NAME is set.
option_if_set() {
  local value
  [ -n "${!2:-}" ] || return 0
  value=$(number "$2" '' "$3" "$4")
  limit_options+=("$1" "$value")
}

# The runner's options. Each value is taken by a plain assignment first, so that a bad one ends
# the script (set -e) instead of passing on empty.
spool=$(path QEL_SPOOL /var/spool/qel)
notify=()
notifier=$(command_words QEL_NOTIFY)
if [ -n "${notifier// /}" ]; then notify=(--notify "$notifier"); fi
check_notifier
# The balancers of QEL_SSH_PROXIES, for the receiver's --proxies; empty for none.
proxies=$(setting QEL_SSH_PROXIES '')
proxies=${proxies// /}
[[ "$proxies" =~ ^([0-9A-Fa-f.:]+(,[0-9A-Fa-f.:]+)*)?$ ]] ||
  settings_error "QEL_SSH_PROXIES=$proxies: IPv4 or IPv6 addresses, comma separated, are needed"
# The session limits and the notifier, for either door's runner.
limit_options=(--state "$QEL_STATE")
option_if_set --max-sessions QEL_MAX_SESSIONS 1 100000
option_if_set --max-per-address QEL_MAX_PER_ADDRESS 1 100000
option_if_set --max-per-network QEL_MAX_PER_NETWORK 1 100000
option_if_set --idle QEL_IDLE_SECONDS 0 1000000
option_if_set --max-time QEL_MAX_SECONDS 0 1000000
limit_options+=("${notify[@]}")
recover_options=(--recover --spool "$spool" --state "$QEL_STATE" "${notify[@]}")
