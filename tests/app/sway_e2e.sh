#!/usr/bin/env bash
# End to end on native Wayland: sway, headless, with waybar's tray started after the program, and a DISPLAY that
# names no X server (the program must fall back to Wayland, not abort). With no tray a close takes the window off
# the screen, and a ring and a second start bring it back; waybar arriving later gets the icon as a
# StatusNotifierItem, whose Activate restores the window; waybar going away while the window is hidden gives the
# window back, and a restarted waybar gets the icon again. A ring while another program's window has the focus makes
# the window focused or marked urgent, and so does a click on the ring's notification (shown by dunst). sway refuses
# root, so everything here runs as nobody.
# Usage: sway_e2e.sh <tocsinet> <wm_probe>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: sway_e2e.sh <tocsinet> <wm_probe>}")
probe=$(realpath "${2:?usage: sway_e2e.sh <tocsinet> <wm_probe>}")
. "$(dirname "$0")/../support/e2e.sh"
. "$(dirname "$0")/../support/sway.sh"
e2e_require sway_e2e sway swaymsg waybar dunst dunstctl dbus-daemon dbus-send setpriv
e2e_setup_tmp sway-e2e

e2e_private_env
prog=$(e2e_copy_program "$exe" "$work")
cp "$probe" "$work/bin/wm_probe" # another program's window: "wm_probe cover" shows one titled Cover
# Row 2 rings while another program's window has the focus, row 3 while the window is on a workspace not shown,
# row 1 while the window is hidden.
unfocused_ring_at=$(($(date +%s) + 15))
elsewhere_ring_at=$((unfocused_ring_at + 10))
ring_at=$((elsewhere_ring_at + 10))
printf '[Alarm]\nUserMode=0\nAlarmSound=%s\nTime1=%s\nCheck1=1\nTime2=%s\nCheck2=1\nTime3=%s\nCheck3=1\nPreAlarm=0\n' \
    "$work/none.wav" "$(date -d "@$ring_at" +%H:%M:%S)" "$(date -d "@$unfocused_ring_at" +%H:%M:%S)" \
    "$(date -d "@$elsewhere_ring_at" +%H:%M:%S)" >"$work/bin/tocsinet.ini"
cat >"$work/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1024x768
xwayland disable
CONF
cat >"$work/waybar.json" <<'CONF'
{ "layer": "top", "modules-left": [], "modules-center": [], "modules-right": ["tray"] }
CONF
echo '* { font-size: 12px; }' >"$work/waybar.css"
sway_prepare
sway_display=:199 # names no X server: the program must fall back to Wayland
sway_start sway_e2e "$work/sway.conf"

# windows TITLE-PATTERN: true while one of the program's windows whose title matches is on the screen.
windows() {
    u swaymsg -r -t get_tree 2>/dev/null | /usr/bin/python3 -c '
import json, re, sys
def walk(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c)
try:
    tree = json.load(sys.stdin)
except ValueError:  # no answer: sway is gone or busy, and the window is not seen
    sys.exit(1)
sys.exit(0 if any(n.get("app_id") == "org.example.tocsinet" and re.fullmatch(sys.argv[1], n.get("name") or "")
                  and n.get("visible") for n in walk(tree)) else 1)' "$1"
}
ours() { sway_view_state app_id org.example.tocsinet; }
# The main window is titled Tocsinet; the flying strip of a reduce or expand has no title.
shown() { windows Tocsinet; }
hidden() { ! shown; }
landed() { ! windows '(?!Tocsinet$).*'; }
close_window() { u swaymsg '[app_id="org.example.tocsinet" title="^Tocsinet$"] kill' >/dev/null; }
# The items registered with the StatusNotifierWatcher, one a line.
items() {
    u dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null | sed -n 's/^ *string "\(.*\)"/\1/p'
}
registered() { [ -n "$(items)" ]; }
start_waybar() {
    exec_u waybar -c "$work/waybar.json" -s "$work/waybar.css" >>"$work/waybar.log" 2>&1 &
    waybar=$!
    e2e_track $waybar
}

# dunst shows the ring's notification; it sends no activation token with a click.
exec_u dunst >"$work/dunst.log" 2>&1 &
e2e_track $!
notifications_served() {
    u dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:org.freedesktop.Notifications 2>/dev/null | grep -q 'boolean true'
}
e2e_until 10 notifications_served || fail "dunst did not start: $(tr '\n' ' ' <"$work/dunst.log")"
displayed() { u dunstctl count displayed 2>/dev/null; }

exec_u "$prog" >"$work/tocsinet.log" 2>&1 &
app=$!
e2e_track $app
e2e_until 15 shown && pass "with DISPLAY naming no X server the window opens on Wayland" ||
    { fail "the main window never appeared: $(tr '\n' ' ' <"$work/tocsinet.log")"; e2e_summary; exit 1; }
grep -q 'systemTrayWindowChanged' "$work/tocsinet.log" && fail "a tray icon was made with no tray: $(cat "$work/tocsinet.log")"

# Another program's window takes the focus; a ring must then make the window seen: focused, or at least marked
# urgent where the compositor keeps the focus with the user (sway's focus_on_window_activation, "urgent" by default).
exec_u QT_QPA_PLATFORM=wayland "$work/bin/wm_probe" cover 0 0 200 100 >"$work/other.log" 2>&1 &
other=$!
e2e_track $other
e2e_until 10 eval '[ "$(sway_view_state name Cover)" = "focused=1 urgent=0" ]' ||
    fail "the other window never took the focus: $(sway_view_state name Cover) $(tr '\n' ' ' <"$work/other.log")"
[ "$(ours)" = "focused=0 urgent=0" ] || fail "before the ring the window was already $(ours)"
seen() { ours | grep -q -e focused=1 -e urgent=1; }
e2e_until 20 seen && pass "a ring with another window focused marks the window ($(ours))" ||
    fail "a ring with another window focused left the window unseen: $(ours)"
[ $(date +%s) -ge $unfocused_ring_at ] || fail "the window was marked before the ring"
# The notification's click (dunst's default action) asks again, with no token from dunst. The ring's own mark is
# taken away first, so that only the click can put one back.
e2e_until 5 eval '[ "$(displayed)" = 1 ]' || fail "the ring's notification is not on screen: $(displayed)"
u swaymsg '[app_id="org.example.tocsinet"] urgent disable' >/dev/null
e2e_until 5 eval '[ "$(ours)" = "focused=0 urgent=0" ]' || fail "the ring's mark could not be taken away: $(ours)"
u dunstctl action 0
e2e_until 10 seen && pass "the notification's click marks the window again ($(ours))" ||
    fail "the notification's click left the window unseen: $(ours)"
e2e_until 5 eval '[ "$(displayed)" = 0 ]' || fail "the notification stayed after its click: $(displayed)"
# On a workspace that is not shown the window is not drawn, which Qt takes for not exposed; a ring must still mark it.
u swaymsg '[app_id="org.example.tocsinet"] urgent disable, move to workspace 2' >/dev/null
e2e_until 5 eval '[ "$(ours)" = "focused=0 urgent=0" ]' || fail "the window could not be moved away unmarked: $(ours)"
e2e_until 20 seen && pass "a ring on a workspace not shown marks the window ($(ours))" ||
    fail "a ring on a workspace not shown left the window unseen: $(ours)"
[ $(date +%s) -ge $elsewhere_ring_at ] || fail "the window was marked before its ring on the other workspace"
u swaymsg '[app_id="org.example.tocsinet"] move to workspace 1' >/dev/null
kill $other

# No tray yet.
close_window
e2e_until 5 hidden && pass "close with no tray takes the window off the screen" || fail "close with no tray did nothing visible"
e2e_until 20 shown && pass "the ring brings the window back" || fail "the ring left the window hidden"
[ $(date +%s) -ge $ring_at ] || fail "the window came back before the ring"
sleep 0.5
close_window
e2e_until 5 hidden || fail "a second close did nothing visible"
u env XDG_ACTIVATION_TOKEN=from-the-launcher "$prog" >>"$work/second.log" 2>&1
code=$?
[ $code -eq 0 ] || fail "the second start ended with $code"
e2e_until 10 shown && pass "a second start brings the window back" || fail "a second start left the window hidden"

# waybar comes after the program: the icon is registered with its watcher.
start_waybar
e2e_until 15 registered && pass "waybar started later gets the icon: $(items)" ||
    { fail "no icon registered with waybar's watcher"; e2e_summary; exit 1; }
item=$(items | head -n1)
close_window
e2e_until 10 hidden && pass "close with the tray hides the window" || fail "close with the tray left the window"
e2e_until 20 landed || fail "the flight to the tray never ended"
e2e_alive $app || fail "the program ended"
u dbus-send --session --print-reply --dest="${item%%/*}" "/${item#*/}" org.kde.StatusNotifierItem.Activate int32:0 int32:0 >/dev/null
e2e_until 10 shown && pass "the icon's Activate restores the window" ||
    fail "Activate left the window hidden: $(u swaymsg -t get_tree | grep -E '"(name|app_id|visible)"' | tr -s ' \n' ' ')"

# waybar goes while the window is hidden, and comes back.
sleep 0.5
close_window
e2e_until 10 hidden || fail "close with the tray left the window (again)"
e2e_until 20 landed || fail "the flight to the tray never ended (again)"
kill $waybar
# The watcher's departure reaches the program through the bus, which a loaded machine can hold up for a while; what
# counts here is that the window comes back at all.
began=$SECONDS
e2e_until 40 shown && pass "the tray going away gives the hidden window back ($((SECONDS - began)) s)" ||
    fail "the window stayed hidden with no tray (waybar $(e2e_alive $waybar && echo alive || echo gone);" \
        "bus names $(u dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames |
            sed -n 's/^ *string "\(.*\)"/\1/p' | tr '\n' ' '))"
# ended: fails once, saying how the program ended (above 128: killed by that signal less 128) and what it said last.
reported_end=
ended() {
    [ -z "$reported_end" ] || return 0
    reported_end=1
    wait $app
    fail "the program has ended with $?: $(tail -n 5 "$work/tocsinet.log" | tr '\n' ' ')"
}
e2e_alive $app || ended
start_waybar
e2e_until 40 registered && pass "a restarted waybar gets the icon again" || fail "no icon after waybar's restart"
e2e_alive $app && pass "the program ran through it all" || ended
e2e_alive $sway || fail "sway has ended: $(tail -n 3 "$work/sway.log" | tr '\n' ' ')"

e2e_summary
