#!/usr/bin/env bash
# Takes docs/gallery-grid.png: the gallery's data grid page with the pointer on the grid's green corner marker and
# its hint shown, under Xvfb and openbox.
# Usage: scripts/gallery-grid-screenshot.sh <path of tocsinet-gallery> [output png]
set -euo pipefail
exe=$(realpath "$1")
out=${2:-docs/gallery-grid.png}
work=$(mktemp -d /tmp/tocsinet-shot.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -ac -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    break
done
export XDG_RUNTIME_DIR=$work LANG=C.UTF-8 QT_QPA_PLATFORM=xcb
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
"$exe" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do window=$(xdotool search --name "control gallery" 2>/dev/null | head -1) && [ -n "$window" ] && break; sleep 0.1; done
xdotool windowmove --sync "$window" 20 20
xdotool windowsize --sync "$window" 900 520
xdotool windowactivate --sync "$window"
sleep 0.5
# Positions inside the window: the third tab, then a customer's row, then the grid's top-left corner.
xdotool mousemove --window "$window" "${TAB_X:-330}" 13 click 1
sleep 0.3
xdotool mousemove --window "$window" 200 "${ROW_Y:-140}" click 1
sleep 0.3
xdotool mousemove --window "$window" "${CORNER_X:-12}" "${CORNER_Y:-65}"
sleep 0.1
xdotool mousemove_relative 1 0
sleep 1.5
import -window root -crop 900x560+20+0 +repage "$work/shot.png"
mv "$work/shot.png" "$out"
echo "wrote $out"
