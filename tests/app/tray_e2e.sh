#!/usr/bin/env bash
# End to end: the tray under Xvfb with a real notification area (trayer). The icon appears with its tip; a click on
# it brings the hidden window back (a press alone does not), so does a right click, and a double click does it with
# two flights; a second start brings the hidden window back and ends with 0; after Exit the icon is gone.
# The flights are counted from the X server's window creations: an expand strip starts at (screen width - 30,
# screen height), below the screen. Starts and stops everything it needs.
# Usage: tray_e2e.sh <tocsinet> <tray_probe>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: tray_e2e.sh <tocsinet> <tray_probe>}")
probe=$(realpath "${2:?usage: tray_e2e.sh <tocsinet> <tray_probe>}")

. "$(dirname "$0")/../support/e2e.sh"
e2e_require tray_e2e Xvfb trayer xdotool xwininfo xev
e2e_setup_tmp tray-e2e

# A private environment: no session bus (the icon must go to the X notification area), a runtime folder of our own
# for the single-instance lock, and a copy of the program so that its settings file lands here.
e2e_private_env
prog=$(e2e_copy_program "$exe" "$work")

e2e_start_xvfb || { echo "tray_e2e: Xvfb did not start" >&2; exit 1; }

e2e_start_trayer
"$probe" available || { echo "tray_e2e: trayer did not take the notification area" >&2; exit 1; }

xev -root -event substructure >"$work/xev.log" 2>&1 &
e2e_track $!
expand_flights() { grep -a -c -E '\(994,768\), width [0-9]+, height 20' "$work/xev.log"; }

main_window() { e2e_windows -root -children | awk '$2 > 200 && $3 > 150 { print $1; exit }'; }
icon() { e2e_windows -tree -id "$(e2e_panel)" | head -n1; }
shown() { [ "$(e2e_map_state "$win")" = IsViewable ]; }
hidden() { [ "$(e2e_map_state "$win")" = IsUnMapped ]; }

file_menu() { e2e_file_menu "$win" "$1"; } # item
reduce() { file_menu 2 && e2e_until 5 hidden && sleep 0.5; } # and the strip has landed
to_icon() { xdotool mousemove "$icon_x" "$icon_y"; }

"$prog" >"$work/tocsinet.log" 2>&1 &
app=$!
e2e_track $app
e2e_until 15 e2e_has main_window || { echo "tray_e2e: the main window never appeared" >&2; exit 1; }
win=$(main_window)

if e2e_until 10 e2e_has icon; then
    read -r _ w h x y <<<"$(icon)"
    icon_x=$((x + w / 2)) icon_y=$((y + h / 2))
    pass "the icon is in the notification area at $x,$y (${w}x$h)"
else
    echo "tray_e2e: no icon in the notification area" >&2
    xwininfo -root -tree >&2
    exit 1
fi

# The tip: hover until the tooltip window is up, then compare it with a tooltip reading "Tocsinet".
xdotool mousemove 10 10
sleep 0.3
to_icon
xdotool mousemove_relative 1 1
tip() { e2e_windows -root -children | awk -v win="$win" '$1 != win && $3 >= 10 && $3 < 60 { print $1; exit }'; }
if e2e_until 5 e2e_has tip; then
    "$probe" tip "$(tip)" Tocsinet && pass "the icon's tip reads Tocsinet" || fail "the icon's tip is not Tocsinet"
else
    fail "no tip over the icon"
fi
xdotool mousemove 10 10

# A press alone leaves the window hidden; the release brings it back, with one flight.
if reduce; then
    before=$(expand_flights)
    to_icon
    xdotool mousedown 1
    sleep 0.7
    hidden && pressed=kept || pressed=shown
    xdotool mouseup 1
    if e2e_until 5 shown && [ $pressed = kept ]; then
        sleep 0.5
        [ "$(expand_flights)" -eq $((before + 1)) ] && pass "a click brings the hidden window back, on release" ||
            fail "a click played $(($(expand_flights) - before)) flights"
    else
        fail "click on the icon: window $pressed while pressed, $(e2e_map_state "$win") after the release"
    fi
else
    fail "Tray icon did not hide the window ($(e2e_map_state "$win"))"
fi

if reduce; then
    to_icon
    xdotool click 3
    e2e_until 5 shown && pass "a right click brings the hidden window back" ||
        fail "right click: window $(e2e_map_state "$win")"
fi

if reduce; then
    before=$(expand_flights)
    to_icon
    xdotool click --repeat 2 --delay 80 1
    if e2e_until 5 shown; then
        sleep 1
        flights=$(($(expand_flights) - before))
        shown && [ $flights -eq 2 ] && pass "a double click plays two flights and ends shown" ||
            fail "double click: $flights flights, window $(e2e_map_state "$win")"
    else
        fail "double click: window $(e2e_map_state "$win")"
    fi
fi
xdotool mousemove 10 10

if reduce; then
    timeout 10 "$prog" >"$work/second.log" 2>&1
    code=$?
    e2e_until 5 shown && [ $code -eq 0 ] && pass "a second start brings the hidden window back and ends with 0" ||
        fail "second start: exit $code, window $(e2e_map_state "$win")"
    e2e_alive $app || fail "the running copy ended"
fi

file_menu 3 # Exit
if e2e_until 10 eval '! e2e_alive $app'; then
    wait $app
    code=$?
    [ $code -eq 0 ] || fail "Exit ended with $code"
    e2e_until 3 eval '! e2e_has icon' && pass "after Exit the icon is gone" || fail "the icon is still there after Exit"
else
    fail "Exit did not end the program"
fi

e2e_summary
