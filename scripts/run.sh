#!/usr/bin/env bash
# Builds qel.exe alone (it needs only the compiler and CMake) and runs it in this terminal, from
# its own directory, as it expects.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh qel
cd build
exec ./qel.exe
