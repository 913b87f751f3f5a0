#!/usr/bin/env bash
# End to end under Xvfb with a window manager (openbox) and a notification area (trayer), where the window manager
# frames, iconifies, stacks and focuses windows: the stored position kept to the pixel across start, Exit, start;
# an iconify request leaves no minimised window and the icon in the tray; a second start raises a covered window
# and gives it the focus with the launcher's token; a ring raises the hidden window above another one; the session
# manager's save request writes the settings and leaves the program running, and the session's end closes it.
# Usage: wm_e2e.sh <tocsinet> <wm_probe> <session_probe>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: wm_e2e.sh <tocsinet> <wm_probe> <session_probe>}")
probe=$(realpath "${2:?}")
session=$(realpath "${3:?}")

. "$(dirname "$0")/../support/e2e.sh"
e2e_require wm_e2e Xvfb openbox trayer xdotool xwininfo xprop
e2e_setup_tmp wm-e2e

e2e_private_env
export LC_ALL=C
unset SESSION_MANAGER DESKTOP_STARTUP_ID XDG_ACTIVATION_TOKEN
prog=$(e2e_copy_program "$exe" "$work")
ini=$work/bin/tocsinet.ini

e2e_start_xvfb || { echo "wm_e2e: Xvfb did not start" >&2; exit 1; }
e2e_start_openbox || { echo "wm_e2e: openbox did not start" >&2; exit 1; }
e2e_start_trayer
sleep 1

# The outer top-left corner: the client's place on the screen less the frame's left and top extents.
frame_origin() {
    local x y l t
    x=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
    read -r l _ t _ <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ',')"
    echo "$((x - ${l:-0})),$((y - ${t:-0}))"
}
# Managed windows from bottom to top, as the window manager stacks them.
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | sed -n 's/.*# //p' | tr -d ',' | xargs -n1 printf '%d\n'; }
above() { # a b: true when a is stacked above b
    local order
    order=$(stacking)
    [ "$(grep -n "^$1\$" <<<"$order" | cut -d: -f1)" -gt "$(grep -n "^$2\$" <<<"$order" | cut -d: -f1)" ]
}
active() { xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*# //p' | xargs printf '%d\n'; }
in_tray() { local p; p=$(e2e_panel); [ -n "$p" ] && xwininfo -tree -id "$p" 2>/dev/null | grep -a -q '"Tocsinet": ("tocsinet"'; }
key() { sed -n "s/^$1=//p" "$ini"; }
start() { "$prog" >>"$work/tocsinet.log" 2>&1 & app=$!; e2e_track $app; win=$(e2e_wait_window $app 15); }
finish() { e2e_file_menu "$win" 3 && e2e_wait_exit $app 10; }
cover() { # over the window, and focused by a click of the user's
    "$probe" cover "$@" & cover_pid=$!; e2e_track $cover_pid
    e2e_until 10 e2e_has xdotool search --all --pid $cover_pid --onlyvisible --name '^Cover$' || return 1
    cover_win=$(xdotool search --all --pid $cover_pid --onlyvisible --name '^Cover$' | head -n1)
    sleep 0.5
    xdotool mousemove --window "$cover_win" 20 20 click 1
    sleep 0.5
}

# The position: written as read, and the frame put back exactly where it was, start after start.
printf '[Alarm]\nMainTop=200\nMainLeft=150\n' >"$ini"
places=()
for round in 1 2 3; do
    start || { fail "round $round: the main window never appeared"; break; }
    sleep 0.5
    places+=("$(frame_origin "$win")")
    finish || { fail "round $round: Exit did not end the program"; break; }
    places+=("$(key MainLeft),$(key MainTop)")
done
[ "${places[*]}" = "150,200 150,200 150,200 150,200 150,200 150,200" ] &&
    pass "start, Exit, start keeps the outer position 150,200 to the pixel" || fail "positions seen, written: ${places[*]}"

# An iconify request through the window manager (what the title bar's minimise button sends).
start || fail "the main window never appeared (iconify)"
e2e_until 10 in_tray || fail "no icon in the tray"
xdotool windowminimize "$win"
sleep 2
state=$(xprop -id "$win" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p')
if [ "$(e2e_map_state "$win")" = IsUnMapped ] && [ "$state" != Iconic ] && in_tray && e2e_alive $app; then
    pass "an iconify request hides the window to the tray, no minimised window left"
else
    fail "after an iconify request: map state $(e2e_map_state "$win"), WM state '$state'"
fi
timeout 10 "$prog" >>"$work/second.log" 2>&1
e2e_until 5 eval '[ "$(e2e_map_state "$win")" = IsViewable ]' && [ "$(frame_origin "$win")" = 150,200 ] &&
    pass "a second start brings it back in its place" || fail "back from the tray: $(e2e_map_state "$win") at $(frame_origin "$win")"
# Hidden and shown again and again, the window must not creep (some window managers move it by its frame's extents
# on every map when the program asks for its place in the wrong terms).
places=()
for round in 1 2 3; do
    xdotool windowminimize "$win"
    e2e_until 5 eval '[ "$(e2e_map_state "$win")" = IsUnMapped ]' || break
    timeout 10 "$prog" >>"$work/second.log" 2>&1
    e2e_until 5 eval '[ "$(e2e_map_state "$win")" = IsViewable ]' || break
    places+=("$(frame_origin "$win")")
done
[ "${places[*]}" = "150,200 150,200 150,200" ] && pass "three more hides and shows keep the window in its place" ||
    fail "places after each hide and show: ${places[*]}"

# A second start raises the running copy's covered window and, with the launcher's token, gives it the focus.
sleep 0.5
if cover 100 150 400 300; then
    above "$cover_win" "$win" && [ "$(active)" = "$cover_win" ] || fail "the cover is not on top and focused"
    xev -root -event property >"$work/xev.log" 2>&1 &
    xev_pid=$!
    e2e_track $xev_pid
    sleep 0.3
    launched=$("$probe" time)
    DESKTOP_STARTUP_ID="e2e-launch_TIME$launched" timeout 10 "$prog" >>"$work/second.log" 2>&1
    code=$?
    # The running copy asks for the focus as of the launch: the time it puts on its window is the token's.
    user_time() { xprop -id "$win" _NET_WM_USER_TIME | sed -n 's/.* = //p'; }
    if e2e_until 5 above "$win" "$cover_win" && e2e_until 3 eval '[ "$(active)" = "$win" ]' && [ $code -eq 0 ] &&
        [ "$(user_time)" = "$launched" ]; then
        pass "a second start with the launcher's token raises the covered window and focuses it"
    else
        fail "second start over a cover: exit $code, stacking $(stacking | tr '\n' ' '), active $(active), ours $win," \
            "user time $(user_time) for a launch at $launched"
    fi
    # The launcher's busy cursor ends: the running copy says the start is complete.
    e2e_until 3 grep -a -q '_NET_STARTUP_INFO_BEGIN' "$work/xev.log" &&
        pass "the running copy ends the launcher's startup notification" || fail "no end of the startup notification"
    kill $xev_pid
    kill $cover_pid
fi
finish || fail "Exit did not end the program"

# A ring raises the hidden window above another window.
printf '[Alarm]\nTime1=%s\nCheck1=1\nAlarmSound=%s\n' "$(date -d '+6 seconds' +%H:%M:%S)" "$work/none.wav" >"$ini"
start || fail "the main window never appeared (ring)"
e2e_file_menu "$win" 2 # Tray icon
e2e_until 5 eval '[ "$(e2e_map_state "$win")" = IsUnMapped ]' || fail "Tray icon did not hide the window"
if cover 100 150 400 300; then
    if e2e_until 12 eval '[ "$(e2e_map_state "$win")" = IsViewable ]' && e2e_until 3 above "$win" "$cover_win"; then
        pass "a ring shows the hidden window above the window that had the focus"
    else
        fail "ring: window $(e2e_map_state "$win"), stacking $(stacking | tr '\n' ' '), ours $win"
    fi
    kill $cover_pid
fi
finish || fail "Exit did not end the program (ring)"
[ "$(key Check1)" = 0 ] || fail "the rung row was saved ticked"

# The session manager asks for a save at log-out, then the log-out is cancelled: saved, and still running.
rm -f "$ini"
"$session" cancel >"$work/session.log" 2>&1 & sm=$!; e2e_track $sm
e2e_until 10 grep -qs '^SESSION_MANAGER=' "$work/session.log" || fail "the session manager did not start"
SESSION_MANAGER=$(sed -n 's/^SESSION_MANAGER=//p' "$work/session.log") start || fail "no window (session)"
if e2e_until 10 grep -qs '^cancelled' "$work/session.log"; then
    sleep 1
    e2e_alive $app && [ "$(e2e_map_state "$win")" = IsViewable ] && [ -n "$(key HostTimeServer)" ] &&
        pass "the session's save request wrote the settings and the program runs on" ||
        fail "after a cancelled log-out: running $(e2e_alive $app && echo yes || echo no), file: $(tr '\n' ' ' <"$ini" 2>/dev/null)"
else
    fail "the save request got no answer: $(tr '\n' ' ' <"$work/session.log")"
fi
finish || fail "Exit did not end the program (session)"

# The session ends: the close sequence runs and the program ends with 0.
rm -f "$ini"
"$session" die >"$work/session-end.log" 2>&1 & sm=$!; e2e_track $sm
e2e_until 10 grep -qs '^SESSION_MANAGER=' "$work/session-end.log" || fail "the session manager did not start"
SESSION_MANAGER=$(sed -n 's/^SESSION_MANAGER=//p' "$work/session-end.log") start || fail "no window (session end)"
if e2e_wait_exit $app 15; then
    wait $app; code=$?
    [ $code -eq 0 ] && [ "$(key MainLeft)" = 100 ] && pass "the session's end closes the program with its settings written" ||
        fail "session end: exit $code, file: $(tr '\n' ' ' <"$ini" 2>/dev/null)"
else
    fail "the program outlived its session: $(tr '\n' ' ' <"$work/session-end.log"), its log: $(tail -n3 "$work/tocsinet.log")"
fi

e2e_summary
