#!/usr/bin/env bash
# Installs what the tests need, builds qel and runs every test, in two parts that both always
# run: the native build (unit tests on the headless console, end-to-end tests of the real program
# in tmux and in real terminals), then the Windows build, cross-built into build-win and tested
# under wine. It ends with one summary of both parts: what failed, and what was skipped with the
# reason each skip gave. The status is 0 only when both parts built and no test failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit
scripts/deps.sh test || exit
werror=OFF
[ -n "${CI:-}" ] && werror=ON  # CI: every warning fatal
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
status=0
summary=()

# part NAME BUILD_DIR: runs the part's tests, keeps their results for the summary.
part() {
  local name=$1 dir=$2
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$(nproc)" \
    --output-junit "$results/$name.xml" || status=1
  if [ -s "$results/$name.xml" ]; then
    summary+=("$(awk -v part="$name" -f scripts/test_summary.awk "$results/$name.xml")")
  else
    summary+=("$name: no results (ctest did not run)")
    status=1
  fi
}

if scripts/build.sh; then
  part native build
else
  summary+=("native: the build failed, so its tests did not run")
  status=1
fi
if cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_WARNINGS_AS_ERRORS=$werror >/dev/null &&
  cmake --build build-win -j"$(nproc)"; then
  part windows build-win
else
  summary+=("windows: the build failed (it needs the native build's qelpack), so its tests did not run")
  status=1
fi

echo
echo "== test.sh summary"
printf '%s\n' "${summary[@]}"
[ "$status" = 0 ] && echo "all passed" || echo "FAILED"
exit "$status"
