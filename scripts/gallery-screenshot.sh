#!/usr/bin/env bash
# Takes docs/gallery.png: the gallery's combo-box page, with a few values typed, under Xvfb and openbox.
# Usage: scripts/gallery-screenshot.sh <path of tocsinet-gallery> [output png]
set -euo pipefail
exe=$(realpath "$1")
out=${2:-docs/gallery.png}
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
xdotool windowactivate --sync "$window"
sleep 0.5
# Positions inside the window: the second tab, then the chFirstCapCong, chDate and chNumber rows.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.2; }
click 206 13
click 280 130
xdotool type --delay 30 "reggio nell'emilia"
click 280 214
xdotool type --delay 30 "1205"
click 280 242
xdotool type --delay 30 "1x5"
xdotool key Tab
sleep 0.7
import -window "$window" -frame "$work/shot.png"
mv "$work/shot.png" "$out"
echo "wrote $out"
