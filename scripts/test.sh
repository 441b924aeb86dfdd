#!/usr/bin/env bash
# Builds qel and runs every test: unit tests on the headless console, and end-to-end tests of the
# real program in tmux.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
