#!/usr/bin/env bash
# qel.exe in real terminals under a virtual X display (Xvfb), its keys typed by xdotool as a
# person types them: Enter leaves the title, Alt+Enter and Alt+Up on the menu must not end the
# program (those terminals send them as ESC and the key), Esc alone ends it with status 0.
#   tests/e2e/real_terminals_test.sh BUILD_DIR
# Exit status 77 (a skip) where Xvfb or xdotool is missing; a terminal that is not installed is
# named and left out.
set -uo pipefail
build=$(cd "$1" && pwd)
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
# Xvfb picks a free display itself and tells its number (other tests may run one too).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 1 40); do [ -s "$work/display" ] && break; sleep 0.25; done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
DISPLAY=:$(head -1 "$work/display")
export DISPLAY
failures=0 tried=0

# run_in TERMINAL: the program in that terminal, in a directory of its own, its status in a file.
run_in() {
  local terminal=$1 dir=$work/$1
  mkdir -p "$dir" && cp "$build/qel.exe" "$dir/"
  local script="cd '$dir' && ./qel.exe; echo \$? > status"
  # Its output to a file: the caller reads this function's own output for the terminal's pid.
  exec 3>"$dir/terminal.log"
  case $terminal in
    xterm) xterm -geometry 80x25 -e sh -c "$script" >&3 2>&3 & ;;
    urxvt) urxvt -geometry 80x25 -e sh -c "$script" >&3 2>&3 & ;;
    kitty) kitty -o remember_window_size=no -o initial_window_width=80c \
      -o initial_window_height=25c sh -c "$script" >&3 2>&3 & ;;
    alacritty) alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=25 \
      -e sh -c "$script" >&3 2>&3 & ;;
    pterm) pterm -geometry 80x25 -e sh -c "$script" >&3 2>&3 & ;;
  esac
  exec 3>&-
  echo $!
}

key() { xdotool key --clearmodifiers "$@"; sleep 0.6; }

for terminal in xterm urxvt kitty alacritty pterm; do
  if ! command -v "$terminal" >/dev/null; then
    echo "$terminal: not installed, left out"
    continue
  fi
  tried=$((tried + 1))
  pid=$(run_in "$terminal")
  sleep 5  # the window, the title's fade in
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  # No window manager runs: the keyboard focus is given to the window itself.
  [ -n "$window" ] && xdotool mousemove --window "$window" 20 20 windowfocus --sync "$window"
  key Return  # the title, then the menu fades in
  sleep 3
  key alt+Return
  key alt+Up
  # Taken for Esc, either would end the program after the credits' fade: give it that long.
  for _ in $(seq 1 32); do [ -e "$work/$terminal/status" ] && break; sleep 0.25; done
  if [ -e "$work/$terminal/status" ]; then
    echo "$terminal: FAILED: Alt+Enter or Alt+Up ended the program (status $(cat "$work/$terminal/status"))"
    failures=$((failures + 1))
  else
    key Escape
    for _ in $(seq 1 40); do [ -e "$work/$terminal/status" ] && break; sleep 0.25; done
    status=$(cat "$work/$terminal/status" 2>/dev/null || echo none)
    if [ "$status" = 0 ]; then
      echo "$terminal: Alt+Enter and Alt+Up kept the menu, Esc ended it"
    else
      echo "$terminal: FAILED: Esc on the menu gave status $status"
      failures=$((failures + 1))
    fi
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
done
[ "$tried" -gt 0 ] || { echo "skipped: none of the terminals is installed"; exit 77; }
exit $((failures > 0))
