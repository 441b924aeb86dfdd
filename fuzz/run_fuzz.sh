#!/bin/bash
# Builds the fuzz targets of the readers of outside bytes with libFuzzer, ASan and UBSan and runs
# them for the given number of seconds in all (default 30): the archive decoder gets two ninths;
# the archive encoder, the terminal key decoder, the ANSI-art importer, the PROXY header parser
# and the web door's HTTP request reader, WebSocket frame reader and request path a ninth each.
# The archive decoder starts from a seed corpus made at run time. Exits non-zero when a build
# fails or a fuzzer finds a crash.
# Usage: fuzz/run_fuzz.sh [SECONDS] [WORK_DIR]
set -euo pipefail

seconds="${1:-30}"
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${2:-$root/build/fuzz}"
mkdir -p "$work/seeds" "$work/artifacts"

flags=(-std=c++17 -O1 -g -Wall -Wextra -Werror -I"$root/src" -I"$root/tools" -I"$root/tools/lib"
  -I"$root/door/web/server")
# shellcheck disable=SC2054  # the sanitizers' list is one flag
sanitize=(-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
build() { # build NAME SOURCES...
  local name=$1; shift
  clang++ "${flags[@]}" "${sanitize[@]}" "$@" -o "$work/$name"
}
build explode_fuzz "$root/fuzz/explode_fuzz.cpp" "$root/src/codec/explode.cpp"
build implode_fuzz "$root/fuzz/implode_fuzz.cpp" "$root/src/codec/implode.cpp" \
  "$root/src/codec/match_finder.cpp" "$root/src/codec/explode.cpp"
build key_decoder_fuzz "$root/fuzz/key_decoder_fuzz.cpp" "$root/src/terminal/key_decoder.cpp" \
  "$root/src/vga/cp437.cpp"
build ansi_import_fuzz "$root/fuzz/ansi_import_fuzz.cpp" "$root/tools/lib/ansi_import.cpp" \
  "$root/tools/lib/ansi_sauce.cpp" "$root/tools/lib/screen_source.cpp" "$root/src/vga/cp437.cpp" \
  "$root/src/vga/vga.cpp"
build proxy_header_fuzz "$root/fuzz/proxy_header_fuzz.cpp" "$root/src/proxy/proxy_header.cpp"
web="$root/door/web/server"
build http_request_fuzz "$root/fuzz/http_request_fuzz.cpp" "$web/http_request.cpp"
build websocket_frames_fuzz "$root/fuzz/websocket_frames_fuzz.cpp" "$web/websocket_frames.cpp"
build request_path_fuzz "$root/fuzz/request_path_fuzz.cpp" "$web/request_path.cpp"
clang++ "${flags[@]}" "$root/fuzz/make_seeds.cpp" "$root/src/codec/implode.cpp" \
  "$root/src/codec/match_finder.cpp" \
  "$root/tools/lib/codec_samples.cpp" "$root/src/codec/explode.cpp" -o "$work/make_seeds"
"$work/make_seeds" "$work/seeds"

run() { # run NAME SECONDS MAX_LEN [SEED_DIR]
  local name=$1 time=$2 max_len=$3; shift 3
  mkdir -p "$work/corpus-$name"
  echo "== $name, $time s"
  "$work/$name" -max_total_time="$time" -max_len="$max_len" -timeout=10 \
    -artifact_prefix="$work/artifacts/$name-" -print_final_stats=1 "$work/corpus-$name" "$@"
}
ninth=$(( seconds / 9 > 1 ? seconds / 9 : 1 ))
run explode_fuzz $(( seconds - 7 * ninth > 1 ? seconds - 7 * ninth : 1 )) 16384 "$work/seeds"
run implode_fuzz "$ninth" 8192
run key_decoder_fuzz "$ninth" 512
run ansi_import_fuzz "$ninth" 8192
run proxy_header_fuzz "$ninth" 1024
run http_request_fuzz "$ninth" 20000  # past the 16 KiB header bound
run websocket_frames_fuzz "$ninth" 8192
run request_path_fuzz "$ninth" 1024
