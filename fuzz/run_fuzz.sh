#!/bin/bash
# Builds the archive decoder's fuzz target with libFuzzer, ASan and UBSan and runs it for the
# given number of seconds (default 30) from a seed corpus made at run time. Exits non-zero when
# the build fails or the fuzzer finds a crash. Usage: fuzz/run_fuzz.sh [SECONDS] [WORK_DIR]
set -euo pipefail

seconds="${1:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${2:-$root/build/fuzz}"
mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"

flags=(-std=c++17 -O1 -g -Wall -Wextra -I"$root/src" -I"$root/tools")
clang++ "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  "$root/fuzz/explode_fuzz.cpp" "$root/src/platform/explode.cpp" -o "$work/explode_fuzz"
clang++ "${flags[@]}" "$root/fuzz/make_seeds.cpp" "$root/tools/lib/implode.cpp" \
  "$root/tools/lib/codec_samples.cpp" "$root/src/platform/explode.cpp" -o "$work/make_seeds"
"$work/make_seeds" "$work/seeds"

"$work/explode_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" "$work/seeds"
