#!/usr/bin/env bash
# Prints the door's sshd configuration: sshd_door.conf (beside this script) with each @NAME@
# field replaced by the VALUE given as NAME=VALUE. Every field must be given, and no value may
# hold a line break (it would add a line of its own to the configuration).
#   write_sshd_config.sh PORT=2323 LISTEN='ListenAddress 127.0.0.1' ... > sshd_config
set -euo pipefail
template="$(dirname "$0")/sshd_door.conf"
config=$(<"$template")
for pair in "$@"; do
  name=${pair%%=*}
  value=${pair#*=}
  case "$pair" in
    *=*) ;;
    *) echo "$0: not NAME=VALUE: $pair" >&2; exit 2 ;;
  esac
  case "$value" in
    *$'\n'* | *$'\r'*) echo "$0: the value of $name holds a line break" >&2; exit 2 ;;
  esac
  [[ "$config" == *"@$name@"* ]] || { echo "$0: no field @$name@ in $template" >&2; exit 2; }
  config=${config//"@$name@"/"$value"}
done
if [[ "$config" =~ @[A-Z_]+@ ]]; then
  echo "$0: no value for ${BASH_REMATCH[0]}" >&2
  exit 2
fi
printf '%s\n' "$config"
