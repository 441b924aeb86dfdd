#!/usr/bin/env bash
# Builds the unit tests (and the qel.exe, qelpack and session runner they run) with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ and runs them; the first report
# of either ends the run with a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
# A new tree is made with Ninja, so CI builds with that generator too; an existing tree keeps its own.
generator=()
[ -e build-asan/CMakeCache.txt ] || ! command -v ninja >/dev/null || generator=(-G Ninja)
cmake -S . -B build-asan "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  >/dev/null
cmake --build build-asan -j"$(nproc)" --target qel_tests qel_runner
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-asan -L unit --output-on-failure --no-tests=error -j"$(nproc)"
