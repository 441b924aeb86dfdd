#!/usr/bin/env bash
# Captures what real terminals send, as fixtures for the key decoder's and the colour choice's
# tests: each terminal runs record_keys.py under Xvfb, xdotool types the keys into its window.
#   tools/terminal_capture/capture_terminals.sh OUT_DIR [TERMINAL...]
# Needs xvfb, xdotool and the terminals (xterm rxvt-unicode kitty alacritty konsole pterm).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
shift
terminals=("$@")
[ ${#terminals[@]} -gt 0 ] || terminals=(xterm urxvt kitty alacritty konsole pterm)
display=:${QEL_CAPTURE_DISPLAY:-97}
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp &
xvfb=$!
trap 'kill "$xvfb"' EXIT
export DISPLAY=$display
sleep 1

# The keys typed, each with the name its burst is recorded under ("keypad" switches the keypad
# to application mode first).
keys=(Return:enter alt+Return:alt-enter Up:up alt+Up:alt-up ctrl+j:ctrl-j KP_Enter:keypad-enter
  BackSpace:backspace alt+d:alt-d Escape:escape keypad KP_Enter:app-keypad-enter)

for terminal in "${terminals[@]}"; do
  file=$out/$terminal.keys
  rm -f "$file" "$file.ctl"
  mkfifo "$file.ctl"
  exec 3<>"$file.ctl"
  command=(python3 "$here/record_keys.py" "$file")
  case $terminal in
    xterm) xterm -e "${command[@]}" & ;;
    urxvt) urxvt -e "${command[@]}" & ;;
    kitty) kitty -o allow_remote_control=no "${command[@]}" & ;;
    alacritty) alacritty -e "${command[@]}" & ;;
    konsole) konsole --separate --nofork -e "${command[@]}" & ;;
    pterm) pterm -e "${command[@]}" & ;;
    *) echo "unknown terminal: $terminal" >&2; exit 2 ;;
  esac
  pid=$!
  sleep 4  # the terminal's window, the recorder's questions
  window=$(xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -1 ||
    xdotool getactivewindow)
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window" || true
  for key in "${keys[@]}"; do
    if [ "$key" = keypad ]; then
      echo keypad >&3
      sleep 0.3
      continue
    fi
    echo "mark ${key#*:}" >&3
    sleep 0.2
    xdotool key --window "$window" --clearmodifiers "${key%%:*}" 2>/dev/null ||
      xdotool key "${key%%:*}"
    sleep 0.5
  done
  xdotool type --delay 0 q
  wait "$pid" || true
  exec 3>&-
  rm -f "$file.ctl"
  echo "$terminal: $(grep -c '^key' "$file" 2>/dev/null || echo 0) keys" >&2
done
