#!/usr/bin/env bash
# Takes the README's pictures of qel in a real xterm on a virtual X display: the title, the menu
# with a highlight, a form page with typed answers and the "Is it correct:" prompt, and the part
# selection with a check mark. Writes PNG files into docs/terminals/.
#
# Needs the Debian packages xvfb, xterm, xdotool, x11-apps (xwd), imagemagick (convert) and
# fonts-dejavu-core, and a build (build/qel.exe). Usage: tools/screenshot/take_screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
out=$repo/docs/terminals
[ -x build/qel.exe ] || { echo "build/qel.exe is missing: build first" >&2; exit 1; }
for tool in Xvfb xterm xdotool xwd convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
mkdir -p "$out"

work=$(mktemp -d /tmp/qel-shots-XXXXXX)
xvfb_pid=
xterm_pid=
cleanup() {
  if [ -n "$xterm_pid" ]; then kill "$xterm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp build/qel.exe "$work/qel.exe"

# A display number of our own: Xvfb picks a free one and writes it to fd 3.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=:$(head -n1 "$work/display")
export DISPLAY

# 80x25 cells, black background, light grey text, no scroll bar, UTF-8 with a font that has the
# block and box glyphs; 24-bit colour so that the VGA colours come out exactly.
(cd "$work" && exec xterm -fa 'DejaVu Sans Mono' -fs 14 -u8 -geometry 80x25+0+0 -bw 0 +sb \
  -bg black -fg '#aaaaaa' -tn xterm-256color -title qel \
  -e env COLORTERM=truecolor ./qel.exe) &
xterm_pid=$!
window=
for _ in $(seq 50); do
  window=$(xdotool search --name '^qel$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the xterm window did not appear" >&2; exit 1; }
# No window manager: keys go to the window under the pointer.
xdotool mousemove --window "$window" 20 20

shot() { # shot NAME: the xterm window as docs/terminals/NAME.png
  xwd -silent -id "$window" -out "$work/$1.xwd"
  convert "$work/$1.xwd" "$out/$1.png"
  echo "wrote docs/terminals/$1.png"
}
# Waits until the window shows the same picture twice in a row 0.6 s apart: fades, the typing
# animations and the keys still queued are done. At most 60 s.
settle() {
  local before='' now
  for _ in $(seq 100); do
    sleep 0.6
    now=$(xwd -silent -id "$window" | md5sum)
    [ "$now" = "$before" ] && return 0
    before=$now
  done
  echo "the screen did not settle" >&2
  exit 1
}
keys() { xdotool key --delay 50 "$@"; }

sleep 1  # the screens are extracted before the title fades in
settle
shot title
keys Return
settle
keys Down Down
settle
shot menu
keys Return  # "Application form": general page 1
settle
answers=("Vexon" "Mark Vexon" "+12 345 678 90" "Shell Road 7, Zelvorantown" "21" "1977-03-14")
for answer in "${answers[@]}"; do
  xdotool type --delay 40 "$answer"
  keys Return
done
settle
shot form
keys Left Return  # Yes (the prompt opens on No): general page 2, left empty
settle
for _ in 1 2 3 4 5 6; do keys Return; done
settle
keys Left Return  # Yes: the part selection
settle
keys space Down  # Musician tagged, the highlight on Artist
settle
shot parts
