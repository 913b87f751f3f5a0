#!/usr/bin/env bash
# End to end: the reduce rule follows the notification area, under Xvfb with openbox as the window manager.
# With no notification area the close button leaves a minimised (iconic) window that activating restores; a
# notification area (trayer) started 5 s after the program gets the icon, and a click on it brings the reduced
# window back; trayer killed while the window is hidden in it, the window comes back. Starts and stops all it needs.
# Usage: tray_host_e2e.sh <tocsinet>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: tray_host_e2e.sh <tocsinet>}")

. "$(dirname "$0")/../support/e2e.sh"
e2e_require tray_host_e2e Xvfb openbox trayer xdotool xwininfo xprop
e2e_setup_tmp tray-host-e2e

# No session bus: the icon can only go to the X notification area.
e2e_private_env
prog=$(e2e_copy_program "$exe" "$work")

e2e_start_xvfb || { echo "tray_host_e2e: Xvfb did not start" >&2; exit 1; }
e2e_start_openbox || { echo "tray_host_e2e: openbox did not start" >&2; exit 1; }

main_window() { e2e_windows -root -tree | awk '$2 > 200 && $3 > 150 { print $1; exit }'; }
icon() { local p; p=$(e2e_panel) && [ -n "$p" ] && e2e_windows -tree -id "$p" | head -n1; }
# Qt may give the window a new X window when it shows it again, so each look finds it afresh.
map_state() { win=$(main_window); timeout 5 xwininfo -id "$win" 2>/dev/null | sed -n 's/.*Map State: //p'; }
wm_state() { win=$(main_window); timeout 5 xprop -id "$win" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
shown() { [ "$(map_state)" = IsViewable ]; }
hidden() { [ "$(map_state)" = IsUnMapped ] && [ "$(wm_state)" != Iconic ]; }
iconic() { [ "$(wm_state)" = Iconic ]; }
close_button() { win=$(main_window); timeout 3 xdotool windowactivate --sync "$win" >/dev/null 2>&1; sleep 0.3; timeout 5 xdotool key alt+F4; }

started=$SECONDS
"$prog" >"$work/tocsinet.log" 2>&1 &
app=$!
e2e_track $app
e2e_until 15 e2e_has main_window || { echo "tray_host_e2e: the main window never appeared" >&2; exit 1; }
win=$(main_window)
e2e_until 5 shown || { echo "tray_host_e2e: the main window is not on the screen" >&2; exit 1; }
sleep 1

# No notification area: the close button minimises, it does not hide, and activating brings the window back.
close_button
if e2e_until 5 iconic; then
    sleep 0.5
    iconic && pass "with no notification area the close button leaves an iconic window" ||
        fail "the window did not stay iconic ($(map_state), $(wm_state))"
    xdotool windowactivate "$(main_window)" >/dev/null 2>&1
    e2e_until 5 shown && pass "xdotool windowactivate restores it" || fail "not restored: $(map_state), $(wm_state)"
else
    fail "with no notification area the close button gave $(map_state), $(wm_state)"
fi
e2e_alive $app || fail "the program ended on the close button"

# The notification area arrives 5 s after the start: the icon docks, a reduce hides the window, a click expands.
while [ $((SECONDS - started)) -lt 5 ]; do sleep 0.1; done
e2e_start_trayer
if e2e_until 10 e2e_has icon; then
    pass "the icon docks in a notification area started late"
    read -r _ w h x y <<<"$(icon)"
    close_button
    if e2e_until 5 hidden; then
        sleep 0.6 # the strip lands
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
        e2e_until 5 shown && pass "with the late notification area, close hides and a click on the icon expands" ||
            fail "the click left the window $(map_state)"
    else
        fail "with a notification area the close button gave $(map_state), $(wm_state)"
    fi
else
    fail "no icon in the late notification area"
    xwininfo -root -tree >"$work/tree.txt" 2>&1
fi

# The notification area leaves while the window is hidden in it: the window comes back.
close_button
if e2e_until 5 hidden; then
    sleep 0.6
    kill "$e2e_trayer"
    e2e_until 5 shown && pass "trayer killed while hidden, the window comes back" ||
        fail "after trayer left the window is $(map_state), $(wm_state)"
    close_button
    e2e_until 5 iconic && pass "with the notification area gone, the close button minimises again" ||
        fail "after trayer left the close button gave $(map_state), $(wm_state)"
else
    fail "could not hide the window in the notification area ($(map_state))"
fi

# Exit still ends the program.
win=$(main_window)
timeout 3 xdotool windowactivate --sync "$win" >/dev/null 2>&1
sleep 0.3
e2e_file_menu "$win" 3
e2e_wait_exit $app 10 && pass "Exit ends the program" || fail "Exit did not end the program"

e2e_summary
