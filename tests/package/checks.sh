# shellcheck shell=bash
# The package tests' checks (sourced), each a TAP-like line: "ok - WHAT" or "not ok - WHAT",
# the failures counted in $failures.
failures=0
ok() { echo "ok - $*"; }
not_ok() {
  echo "not ok - $*"
  failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...: the command must succeed
  local what=$1
  shift
  if "$@"; then ok "$what"; else not_ok "$what"; fi
}
not() { ! "$@"; }
quietly() { "$@" > /dev/null 2>&1; }
