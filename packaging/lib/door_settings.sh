# The doors' settings from /etc/default/qel, as systemd hands them over in the environment
# (EnvironmentFile=), each checked before it reaches a command line or the sshd configuration.
# Sourced by the units' start scripts; a bad value stops the unit with one line naming it and
# status 78 (a configuration error, which systemd does not restart).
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

# The runner's options. Each value is taken by a plain assignment first, so that a bad one ends
# the script (set -e) instead of passing on empty. The runner's own cap of sessions per visitor's
# address stays at its default.
spool=$(path QEL_SPOOL /var/spool/qel)
notify=()
notifier=$(command_words QEL_NOTIFY)
if [ -n "${notifier// /}" ]; then notify=(--notify "$notifier"); fi
max_sessions=$(number QEL_MAX_SESSIONS 64 1 100000)
idle=$(number QEL_IDLE_SECONDS 600 0 1000000)
max_time=$(number QEL_MAX_SECONDS 3600 0 1000000)
# The balancers of QEL_SSH_PROXIES, for the receiver's --proxies; empty for none.
proxies=$(setting QEL_SSH_PROXIES '')
proxies=${proxies// /}
[[ "$proxies" =~ ^([0-9A-Fa-f.:]+(,[0-9A-Fa-f.:]+)*)?$ ]] ||
  settings_error "QEL_SSH_PROXIES=$proxies: IPv4 or IPv6 addresses, comma separated, are needed"
# The session limits and the notifier, for either door's runner.
limit_options=(--state "$QEL_STATE" --max-sessions "$max_sessions" --idle "$idle"
  --max-time "$max_time" "${notify[@]}")
recover_options=(--recover --spool "$spool" --state "$QEL_STATE" "${notify[@]}")
