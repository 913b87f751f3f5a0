#!/usr/bin/env bash
# End to end on native Wayland under weston, with no tray and no session bus: File > Tray icon takes the window off
# the screen (a minimise could never be undone there), and a ring and a second start each bring it back. weston runs
# in an X server of its own (its X11 back end) so that the check can click and type into it; its kiosk shell puts
# the fixed-size window in the middle of the output, undecorated, which makes its menu's place known.
# Usage: weston_e2e.sh <tocsinet>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: weston_e2e.sh <tocsinet>}")
. "$(dirname "$0")/../support/e2e.sh"
e2e_require weston_e2e weston Xvfb xdotool import convert
e2e_setup_tmp weston-e2e

e2e_private_env
e2e_start_xvfb || { echo "weston_e2e: Xvfb did not start" >&2; exit 1; }
prog=$(e2e_copy_program "$exe" "$work")
ring_at=$(($(date +%s) + 10))
printf '[Alarm]\nUserMode=0\nAlarmSound=%s\nTime1=%s\nCheck1=1\nPreAlarm=0\n' "$work/none.wav" \
    "$(date -d "@$ring_at" +%H:%M:%S)" >"$work/bin/tocsinet.ini"

weston --backend=x11-backend.so --shell=kiosk-shell.so --use-pixman --width=640 --height=480 --socket=wl-e2e \
    >"$work/weston.log" 2>&1 &
e2e_track $!
e2e_until 10 test -S "$XDG_RUNTIME_DIR/wl-e2e" || { echo "weston_e2e: weston did not start" >&2; tail "$work/weston.log" >&2; exit 1; }

# The 308x198 window sits at 166,141 of the 640x480 output, which fills the X screen from its corner; outside it
# the output is black. shown: the window's background is on the screen, just inside its bottom-left corner.
shown() {
    local luma
    luma=$(import -silent -window root -crop 1x1+170+334 png:- 2>/dev/null | convert - -format '%[fx:int(255*luma)]' info: 2>/dev/null)
    [ -n "$luma" ] && [ "$luma" -gt 128 ]
}
hidden() { ! shown; }
# File > Tray icon, the second of the menu's items, by a click on the menu and the keyboard.
tray_command() {
    xdotool mousemove 185 149 click 1
    sleep 0.5
    xdotool key Down Down Return
}

QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wl-e2e "$prog" >"$work/tocsinet.log" 2>&1 &
app=$!
e2e_track $app
e2e_until 15 shown && pass "the window opens natively on Wayland" ||
    { fail "the window never appeared: $(tr '\n' ' ' <"$work/tocsinet.log")"; e2e_summary; exit 1; }

tray_command
e2e_until 5 hidden && pass "File > Tray icon with no tray takes the window off the screen" ||
    fail "File > Tray icon with no tray did nothing visible"
e2e_until 20 shown && pass "the ring brings the window back" || fail "the ring left the window hidden"
[ $(date +%s) -ge $ring_at ] || fail "the window came back before the ring"
sleep 0.5
tray_command
e2e_until 5 hidden || fail "File > Tray icon did nothing visible the second time"
QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wl-e2e "$prog" >>"$work/second.log" 2>&1
code=$?
[ $code -eq 0 ] || fail "the second start ended with $code"
e2e_until 10 shown && pass "a second start brings the window back" || fail "a second start left the window hidden"
e2e_alive $app && pass "the program ran through it all" || fail "the program has ended: $(tail -n 5 "$work/tocsinet.log")"

e2e_summary
