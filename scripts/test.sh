#!/usr/bin/env bash
# Installs what the tests need, builds qel and runs every test: unit tests on the headless console,
# and end-to-end tests of the real program in tmux.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"
