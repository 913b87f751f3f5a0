#!/usr/bin/env bash
# End to end: the reduce rule follows the notification area, under Xvfb with openbox as the window manager.
# With no notification area the close button leaves a minimised (iconic) window that activating restores; a
# notification area (trayer) started 5 s after the program gets the icon, and a click on it brings the reduced
# window back; trayer killed while the window is hidden in it, the window comes back. Starts and stops all it needs.
# Usage: tray_host_e2e.sh <tocsinet>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: tray_host_e2e.sh <tocsinet>}")

for tool in Xvfb openbox trayer xdotool xwininfo xprop; do
    command -v "$tool" >/dev/null || { echo "tray_host_e2e: $tool is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tocsinet-tray-host-e2e.XXXXXX)
pids=()
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
    done
    [ -n "${KEEP_TMP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
passed=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passed=$((passed + 1)); }

# An exited process may linger as a zombie until it is reaped; it no longer runs.
running() { local state; state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ -n "$state" ] && [ "$state" != Z ]; }

until_true() { # seconds command...: runs the command every 0.1 s until it succeeds
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# No session bus: the icon can only go to the X notification area.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb
unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORMTHEME WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/bin"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$exe" "$work/bin/tocsinet"
prog=$work/bin/tocsinet

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
until_true 10 test -s "$work/display" || { echo "tray_host_e2e: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
until_true 10 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    { echo "tray_host_e2e: openbox did not start" >&2; exit 1; }

has() { [ -n "$("$@")" ]; } # true when the command prints something
windows() { # xwininfo option and window: our windows, one per line: id, width, height, absolute x, absolute y
    xwininfo "$@" 2>/dev/null | grep -a '"Tocsinet": ("tocsinet"' |
        sed -E 's/^ *(0x[0-9a-f]+) .* ([0-9]+)x([0-9]+)[+-][0-9-]+[+-][0-9-]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4 \5/'
}
main_window() { windows -root -tree | awk '$2 > 200 && $3 > 150 { print $1; exit }'; }
 panel() { xwininfo -root -tree | grep -a '"panel": ("panel" "trayer")' | awk '{ print $1; exit }'; }
icon() { local p; p=$(panel) && [ -n "$p" ] && windows -tree -id "$p" | head -n1; }
# Qt may give the window a new X window when it shows it again, so each look finds it afresh.
map_state() { win=$(main_window); xwininfo -id "$win" 2>/dev/null | sed -n 's/.*Map State: //p'; }
wm_state() { win=$(main_window); xprop -id "$win" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
shown() { [ "$(map_state)" = IsViewable ]; }
hidden() { [ "$(map_state)" = IsUnMapped ] && [ "$(wm_state)" != Iconic ]; }
iconic() { [ "$(wm_state)" = Iconic ]; }
close_button() { win=$(main_window); timeout 3 xdotool windowactivate --sync "$win" >/dev/null 2>&1; sleep 0.3; xdotool key alt+F4; }
trayer_start() {
    trayer --edge bottom --align right --widthtype request --height 24 >"$work/trayer.log" 2>&1 &
    tray=$!
    pids+=($tray)
}

started=$SECONDS
"$prog" >"$work/tocsinet.log" 2>&1 &
app=$!
pids+=($app)
until_true 15 has main_window || { echo "tray_host_e2e: the main window never appeared" >&2; exit 1; }
win=$(main_window)
until_true 5 shown || { echo "tray_host_e2e: the main window is not on the screen" >&2; exit 1; }
sleep 1

# No notification area: the close button minimises, it does not hide, and activating brings the window back.
close_button
if until_true 5 iconic; then
    sleep 0.5
    iconic && pass "with no notification area the close button leaves an iconic window" ||
        fail "the window did not stay iconic ($(map_state), $(wm_state))"
    xdotool windowactivate "$(main_window)" >/dev/null 2>&1
    until_true 5 shown && pass "xdotool windowactivate restores it" || fail "not restored: $(map_state), $(wm_state)"
else
    fail "with no notification area the close button gave $(map_state), $(wm_state)"
fi
running $app || fail "the program ended on the close button"

# The notification area arrives 5 s after the start: the icon docks, a reduce hides the window, a click expands.
while [ $((SECONDS - started)) -lt 5 ]; do sleep 0.1; done
trayer_start
if until_true 10 has icon; then
    pass "the icon docks in a notification area started late"
    read -r _ w h x y <<<"$(icon)"
    close_button
    if until_true 5 hidden; then
        sleep 0.6 # the strip lands
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
        until_true 5 shown && pass "with the late notification area, close hides and a click on the icon expands" ||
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
if until_true 5 hidden; then
    sleep 0.6
    kill "$tray"
    until_true 5 shown && pass "trayer killed while hidden, the window comes back" ||
        fail "after trayer left the window is $(map_state), $(wm_state)"
    close_button
    until_true 5 iconic && pass "with the notification area gone, the close button minimises again" ||
        fail "after trayer left the close button gave $(map_state), $(wm_state)"
else
    fail "could not hide the window in the notification area ($(map_state))"
fi

# Exit still ends the program.
win=$(main_window)
timeout 3 xdotool windowactivate --sync "$win" >/dev/null 2>&1
sleep 0.3
xdotool mousemove --window "$win" 12 8 click 1
sleep 0.5
for _ in 1 2 3; do xdotool key Down; sleep 0.1; done
xdotool key Return
until_true 10 eval '! running $app' && pass "Exit ends the program" || fail "Exit did not end the program"

echo "$passed passed, $failures failed"
[ $failures -eq 0 ]
