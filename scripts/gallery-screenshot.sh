#!/usr/bin/env bash
# Takes the README's pictures of the control gallery under Xvfb and openbox:
#   combo   docs/gallery.png         the combo-box page with a few values typed
#   lookup  docs/gallery-lookup.png  the lookup page with a city typed and the combo's list open
#   grid    docs/gallery-grid.png    the data grid page with the pointer on the export marker and its hint shown
# Usage: scripts/gallery-screenshot.sh <path of tocsinet-gallery> [combo|lookup|grid ...]   (default: all three)
set -euo pipefail
exe=$(realpath "$1")
shift
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(combo lookup grid)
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

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
# The tabs are picked by where their captions stand: Edit, Combo box, Lookup, Data grid.
tab() { click "$1" 13; }

for page in "${pages[@]}"; do
    "$exe" >/dev/null 2>&1 &
    app=$!
    pids+=("$app")
    window=
    for _ in $(seq 50); do window=$(xdotool search --name "control gallery" 2>/dev/null | head -1) && [ -n "$window" ] && break; sleep 0.1; done
    xdotool windowmove --sync "$window" 20 20
    xdotool windowactivate --sync "$window"
    sleep 0.5
    case $page in
    combo)
        tab 206
        # The chFirstCapCong, chDate and chNumber rows.
        click 280 130
        xdotool type --delay 30 "reggio nell'emilia"
        click 280 214
        xdotool type --delay 30 "1205"
        click 280 242
        xdotool type --delay 30 "1x5"
        xdotool key Tab
        sleep 0.7
        import -window "$window" -frame "$work/shot.png"
        mv "$work/shot.png" docs/gallery.png
        ;;
    lookup)
        tab 330
        # The text part of the data-field combo: type a city, then open the list from the keyboard.
        click 330 75
        xdotool key ctrl+a
        xdotool type --delay 40 "reggio"
        sleep 0.3
        xdotool key alt+Down
        sleep 0.8
        # The list is a window of its own: take the screen and cut out the gallery with the list below it.
        eval "$(xdotool getwindowgeometry --shell "$window")"
        import -window root "$work/screen.png"
        convert "$work/screen.png" -crop "$((WIDTH + 20))x$((HEIGHT + 280))+$((X - 10))+$((Y - 40))" +repage \
            docs/gallery-lookup.png
        ;;
    grid)
        xdotool windowsize --sync "$window" 900 520
        tab 614
        # A customer's row, then the grid's top-left corner; a small move after it brings the hint up.
        click 200 140
        xdotool mousemove --window "$window" 12 65
        sleep 0.1
        xdotool mousemove_relative 1 0
        sleep 1.5
        import -window root -crop 900x560+20+0 +repage docs/gallery-grid.png
        ;;
    *)
        echo "unknown page: $page" >&2
        exit 2
        ;;
    esac
    echo "wrote the $page page"
    kill "$app" 2>/dev/null || true
    sleep 0.3
done
