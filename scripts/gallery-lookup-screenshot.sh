#!/usr/bin/env bash
# Takes docs/gallery-lookup.png: the gallery's lookup page with a city typed into the data-field combo and the
# combo's list open, under Xvfb and openbox.
# Usage: scripts/gallery-lookup-screenshot.sh <path of tocsinet-gallery> [output png]
set -euo pipefail
exe=$(realpath "$1")
out=${2:-docs/gallery-lookup.png}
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
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
# The third tab, then the text part of the data-field combo: type a city, then open the list from the keyboard.
click "${TAB_X:-330}" 13
click "${COMBO_X:-330}" "${COMBO_Y:-75}"
xdotool key ctrl+a
xdotool type --delay 40 "reggio"
sleep 0.3
xdotool key alt+Down
sleep 0.8
# The list is a window of its own: take the screen and cut out the gallery with the list below it.
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root "$work/screen.png"
convert "$work/screen.png" -crop "$((WIDTH + 20))x$((HEIGHT + 280))+$((X - 10))+$((Y - 40))" +repage "$out"
echo "wrote $out"
