#!/usr/bin/env bash
# Configures and builds qel into build/ (the program is build/qel.exe).
#   scripts/build.sh [TARGET...]   only the given targets (default: everything)
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF
[ -n "${CI:-}" ] && werror=ON  # CI: every warning fatal
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQEL_WARNINGS_AS_ERRORS=$werror >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
