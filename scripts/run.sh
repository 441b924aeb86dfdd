#!/usr/bin/env bash
# Builds qel and runs it in this terminal. It runs from its own directory, as it expects.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
cd build
exec ./qel.exe
