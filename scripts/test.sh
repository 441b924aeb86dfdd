#!/usr/bin/env bash
# Installs what the tests need, builds qel and runs every test: unit tests on the headless console,
# and end-to-end tests of the real program in tmux; then the Windows build, cross-built into
# build-win and tested under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"
werror=OFF
[ -n "${CI:-}" ] && werror=ON  # CI: every warning fatal
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_WARNINGS_AS_ERRORS=$werror >/dev/null
cmake --build build-win -j"$(nproc)"
ctest --test-dir build-win --output-on-failure --no-tests=error -j"$(nproc)"
