#!/usr/bin/env bash
# The linters over what the compiler does not see: shellcheck over every shell script of the
# tree (a .sh file, or a file whose first line starts a shell), eslint over the web door's page,
# tests and benches and the door hosts' test (door/web/eslint.config.js, eslint as door/web/package-lock.json pins it).
# Exits non-zero on a finding; a finding that is meant is annotated where it stands.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts=()
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue  # deleted in the work tree, not yet in the index
  if [[ "$file" == *.sh ]] || head -n1 "$file" | grep -Eq '^#!.*(/|env )(ba)?sh\b'; then
    scripts+=("$file")
  fi
done < <(git ls-files -z)
echo "shellcheck: ${#scripts[@]} scripts"
shellcheck -x "${scripts[@]}"
door/web/setup >/dev/null
echo "eslint: door/web, tests/hosts"
door/web/node_modules/.bin/eslint -c door/web/eslint.config.js door/web tests/hosts
