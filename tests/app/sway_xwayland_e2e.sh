#!/usr/bin/env bash
# End to end through sway's XWayland, with no tray: sway ignores a minimise and marks an X11 window that lacks the
# focus as iconic while it stays on the screen. A close must take the window off the screen both while it has the
# focus and while another program's window has it, and a second start brings it back in between. sway refuses root,
# so everything here runs as nobody.
# Usage: sway_xwayland_e2e.sh <tocsinet> <wm_probe>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: sway_xwayland_e2e.sh <tocsinet> <wm_probe>}")
probe=$(realpath "${2:?usage: sway_xwayland_e2e.sh <tocsinet> <wm_probe>}")
. "$(dirname "$0")/../support/e2e.sh"
. "$(dirname "$0")/../support/sway.sh"
e2e_require sway_xwayland_e2e sway swaymsg Xwayland dbus-daemon setpriv
e2e_setup_tmp sway-xwayland-e2e

e2e_private_env
prog=$(e2e_copy_program "$exe" "$work")
cp "$probe" "$work/bin/wm_probe" # another program's window: "wm_probe cover" shows one titled Cover
printf '[Alarm]\nUserMode=0\nPreAlarm=0\n' >"$work/bin/tocsinet.ini"
cat >"$work/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1024x768
xwayland force
CONF
sway_prepare
sway_start sway_xwayland_e2e "$work/sway.conf"
# sway starts its Xwayland itself, detached from it, on a display it picks: the server that shares this session's
# runtime folder, and the second word of its command line.
xwayland_display() {
    local p
    for p in $(pgrep -x Xwayland); do
        { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR" || continue
        { tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null | awk '$2 ~ /^:/ { print $2; exit }'
    done
}
e2e_until 20 e2e_has xwayland_display ||
    { echo "sway_xwayland_e2e: sway's Xwayland did not start: $(tail -n 5 "$work/sway.log")" >&2; exit 1; }
sway_display=$(xwayland_display)

# The window's focus and urgency marks, nothing while it is off the screen.
ours() { sway_view_state name Tocsinet; }
shown() { [ -n "$(ours)" ]; }
hidden() { ! shown; }
close_window() { u swaymsg '[title="^Tocsinet$"] kill' >/dev/null; }

exec_u QT_QPA_PLATFORM=xcb "$prog" >"$work/tocsinet.log" 2>&1 &
app=$!
e2e_track $app
e2e_until 15 shown || { fail "the window never appeared: $(tail -n 3 "$work/tocsinet.log")"; e2e_summary; exit 1; }
sleep 0.5
close_window
e2e_until 5 hidden && pass "close with the focus and no tray takes the window off the screen" ||
    fail "close with the focus and no tray left the window: $(ours)"
u QT_QPA_PLATFORM=xcb "$prog" >>"$work/second.log" 2>&1 || fail "the second start ended with $?"
e2e_until 10 shown && pass "a second start brings the window back" || fail "a second start left the window hidden"

exec_u QT_QPA_PLATFORM=xcb "$work/bin/wm_probe" cover 0 0 200 100 >"$work/cover.log" 2>&1 &
e2e_track $!
e2e_until 10 eval '[ "$(sway_view_state name Cover)" = "focused=1 urgent=0" ]' ||
    fail "the other window did not take the focus: $(sway_view_state name Cover)"
[ "$(ours)" = "focused=0 urgent=0" ] || fail "before the close the window was $(ours)"
close_window
e2e_until 5 hidden && pass "close while another window has the focus takes the window off the screen" ||
    fail "close while another window has the focus left the window: $(ours)"
e2e_alive $app || fail "the program ended"

e2e_summary
