# shellcheck shell=bash
# Visitors of the packaged doors, for the package's tests (sourced): an application typed over
# ssh, and the keys of one for the web door's visitor (web_visitor.js beside this file).

# What a terminal shows of the bytes in FILE, roughly: escape sequences removed, a blank where
# the cursor moved.
visible() { perl -pe 's/\e\[[0-9;?]*[HCG]/ /g; s/\e\[[0-9;?]*[A-Za-z]//g; s/\e.//g' "$1"; }
shows() { visible "$2" | grep "$1" > /dev/null; } # shows TEXT FILE

# The keys of an application, from the title through the form to "Yes"; then Esc leaves.
application_keys() { # application_keys HANDLE
  local r=$'\r'
  printf '%s' "${r}PP${r}$1${r}${r}${r}${r}${r}${r}K${r}${r}${r}${r}${r}${r}${r}K${r} ${r}4${r}${r}${r}${r}${r}K${r}"$'\e'
}

# ssh_application OUT HANDLE SSH-COMMAND...: a visitor over the ssh command given (with -tt and
# the destination) who waits for the title and types an application through a FIFO; OUT gets
# what it was shown. Ends with ssh's status.
ssh_application() {
  local out=$1 handle=$2 keys visitor keys_fd status end
  shift 2
  keys=$(mktemp -u "${TMPDIR:-/tmp}/qel-keys-XXXXXX")
  mkfifo "$keys"
  "$@" < "$keys" > "$out" 2>&1 &
  visitor=$!
  exec {keys_fd}> "$keys"
  end=$((SECONDS + 20))
  until shows press "$out" || ((SECONDS > end)); do sleep 0.2; done
  application_keys "$handle" >&"$keys_fd"
  # The door waits for a key after its last line: pressed once it asks (a subshell: a visitor
  # already gone must not take the script with it through SIGPIPE).
  end=$((SECONDS + 90))
  until shows "Press a key to close" "$out" || ! kill -0 "$visitor" 2>/dev/null || ((SECONDS > end)); do
    sleep 0.2
  done
  (printf x >&"$keys_fd") 2> /dev/null || true
  timeout 90 tail --pid="$visitor" -f /dev/null
  exec {keys_fd}>&-
  wait "$visitor"
  status=$?
  rm -f "$keys"
  return "$status"
}
