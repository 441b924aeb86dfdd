#!/usr/bin/env bash
# Configures and builds qel into build/ (the program is build/qel.exe).
#   scripts/build.sh [TARGET...]   only the given targets (default: everything)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
