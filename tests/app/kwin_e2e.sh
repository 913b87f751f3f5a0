#!/usr/bin/env bash
# End to end under KDE's compositor, kwin_wayland, nested in Xvfb, with its Breeze title bar, and the program through
# KWin's XWayland with a StatusNotifierItem tray (a stand-in watcher on a session bus of our own): the window's outer
# place is the stored one when it first opens, after each of five closes to the tray and restores by the icon's
# Activate, and in the settings written at Exit. KWin makes a window's frame extents known only after the window is
# drawn, again after every show, which a placement that takes the late extents for a move turns into a climb by a
# title bar a restore. Natively on Wayland, where KWin places the window, three closes and restores leave it where
# KWin first put it.
# Usage: kwin_e2e.sh <tocsinet> <wm_probe>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: kwin_e2e.sh <tocsinet> <wm_probe>}")
probe=$(realpath "${2:?usage: kwin_e2e.sh <tocsinet> <wm_probe>}")
watcher=$(dirname "$(realpath "$0")")/../support/fake_watcher.py

. "$(dirname "$0")/../support/e2e.sh"
e2e_require kwin_e2e Xvfb kwin_wayland Xwayland xdotool xwininfo xprop dbus-daemon dbus-send
e2e_setup_tmp kwin-e2e

e2e_private_env
export LC_ALL=C XDG_CONFIG_HOME=$work/config
unset SESSION_MANAGER DESKTOP_STARTUP_ID XDG_ACTIVATION_TOKEN
prog=$(e2e_copy_program "$exe" "$work")
ini=$work/bin/tocsinet.ini
printf '[Alarm]\nMainTop=200\nMainLeft=150\n' >"$ini"

e2e_start_xvfb || { echo "kwin_e2e: Xvfb did not start" >&2; exit 1; }
e2e_start_session_bus || { echo "kwin_e2e: no session bus" >&2; exit 1; }
# The packaged binary carries a file capability (to raise its own limits) that a container may refuse to exec; a
# copy has none.
cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
QT_LOGGING_RULES=kwin_scripting=true "$work/kwin_wayland" --x11-display "$DISPLAY" --xwayland --socket kwin-e2e --no-lockscreen >"$work/kwin.log" 2>&1 &
kwin=$!
e2e_track $kwin
# KWin starts its Xwayland itself, on a display it picks: the second word of the server's command line.
xwayland_display() {
    local child
    for child in $(cat /proc/$kwin/task/*/children 2>/dev/null); do
        tr '\0' ' ' <"/proc/$child/cmdline" 2>/dev/null | awk '$1 ~ /Xwayland$/ && $2 ~ /^:/ { print $2; exit }'
    done
}
e2e_until 20 e2e_has xwayland_display ||
    { echo "kwin_e2e: KWin's Xwayland did not start: $(tail -n 5 "$work/kwin.log")" >&2; exit 1; }
DISPLAY=$(xwayland_display)
e2e_until 10 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    { echo "kwin_e2e: KWin does not manage $DISPLAY" >&2; exit 1; }

/usr/bin/python3 "$watcher" >"$work/watcher.log" 2>&1 &
e2e_track $!
e2e_until 10 grep -q ready "$work/watcher.log" || { echo "kwin_e2e: the tray watcher did not start" >&2; exit 1; }
items() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null | sed -n 's/^ *string "\(.*\)"/\1/p'
}

# at PLACE: true once the window's frame has been at PLACE for half a second; what it last saw in $seen.
at() { e2e_frame_at "$win" "$1"; }
viewable() { [ "$(e2e_map_state "$win")" = IsViewable ]; }
unmapped() { [ "$(e2e_map_state "$win")" = IsUnMapped ]; }
# A close request made soon after a restore is now and then left unanswered for a few seconds under nested KWin:
# asked again every 2 s, for 30 s at most.
close_to_tray() {
    for _ in $(seq 15); do
        "$probe" close "$win"
        e2e_until 2 unmapped && return 0
    done
    return 1
}
key() { sed -n "s/^$1=//p" "$ini"; }

"$prog" >"$work/tocsinet.log" 2>&1 &
app=$!
e2e_track $app
win=$(e2e_wait_window $app 20) ||
    { fail "the main window never appeared: $(tail -n 3 "$work/tocsinet.log")"; e2e_summary; exit 1; }
e2e_until 5 eval '[ -n "$(e2e_frame_origin "$win")" ]' || fail "KWin gave the window no frame extents"
# Without its decoration KWin draws no title bar, and a placement that confuses the frame with the client would go
# unnoticed.
read -r _ _ top _ <<<"$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ',')"
[ "${top:-0}" -gt 0 ] || fail "KWin drew no title bar (is kwin-style-breeze installed?): $(grep -a decoration "$work/kwin.log")"
e2e_until 5 at 150,200 && pass "the window opens with its frame at the stored 150,200 ($(xprop -id "$win" _NET_FRAME_EXTENTS))" ||
    fail "the window opened with its frame at $seen, not at the stored 150,200"
e2e_until 10 e2e_has items || { fail "the icon was not registered with the tray"; e2e_summary; exit 1; }
item=$(items | head -n1)

# Closed to the tray and restored by the icon, five times.
places=()
for round in 1 2 3 4 5; do
    close_to_tray || { fail "round $round: the close button did not hide the window ($(e2e_map_state "$win"))"; break; }
    sleep 0.5 # the flight to the tray
    dbus-send --session --print-reply --dest="${item%%/*}" "/${item#*/}" org.kde.StatusNotifierItem.Activate \
        int32:0 int32:0 >/dev/null
    e2e_until 10 viewable || { fail "round $round: Activate did not restore the window"; break; }
    e2e_until 3 at 150,200
    places+=("$seen")
done
[ "${places[*]}" = "150,200 150,200 150,200 150,200 150,200" ] &&
    pass "five closes to the tray and restores keep the frame at 150,200" ||
    fail "the frame's places after each restore: ${places[*]}"

e2e_file_menu "$win" 3
e2e_wait_exit $app 10 || fail "Exit did not end the program"
[ "$(key MainLeft),$(key MainTop)" = 150,200 ] && pass "Exit writes the place 150,200" ||
    fail "Exit wrote the place $(key MainLeft),$(key MainTop)"

# Natively on Wayland a client cannot place its window: KWin does, and must find it where it left it after each
# close to the tray and restore. What KWin knows of the window comes from a script of its own, whose output (tagged
# with a number of its call) lands in KWin's log.
calls=0
kwin_script() { # JS-BODY, run for the program's main window w; what it prints in $work/script.out
    calls=$((calls + 1))
    : >"$work/script.out"
    cat >"$work/script.js" <<JS
var all = workspace.clientList();
for (var i = 0; i < all.length; i++) {
    var w = all[i];
    if (w.caption == "Tocsinet") { $1 }
}
JS
    local id
    id=$(dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript \
        string:"$work/script.js" string:check$calls 2>/dev/null | sed -n 's/.*int32 //p')
    [ -n "$id" ] || return 1
    dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.start >/dev/null
    sleep 0.3
    sed -n "s/.*TOCSINET$calls //p" "$work/kwin.log" >"$work/script.out"
    dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.unloadScript \
        string:check$calls >/dev/null 2>&1
}
native_shown() {
    kwin_script "print('TOCSINET$((calls + 1)) ' + w.frameGeometry.x + ',' + w.frameGeometry.y);"
    seen=$(head -n1 "$work/script.out")
    [ -n "$seen" ]
}
native_hidden() { ! native_shown; }
QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=kwin-e2e "$prog" >"$work/native.log" 2>&1 &
app=$!
e2e_track $app
if e2e_until 15 native_shown; then
    first=$seen
    e2e_until 10 e2e_has items || fail "the native window's icon was not registered"
    item=$(items | head -n1)
    places=()
    for round in 1 2 3; do
        kwin_script "w.closeWindow();"
        e2e_until 5 native_hidden || { fail "natively, round $round: the close did not hide the window"; break; }
        sleep 0.5
        dbus-send --session --print-reply --dest="${item%%/*}" "/${item#*/}" org.kde.StatusNotifierItem.Activate \
            int32:0 int32:0 >/dev/null
        e2e_until 10 native_shown || { fail "natively, round $round: Activate did not restore the window"; break; }
        places+=("$seen")
    done
    [ "${places[*]}" = "$first $first $first" ] && pass "natively on Wayland three closes and restores keep KWin's place $first" ||
        fail "natively on Wayland, first at $first, then after each restore: ${places[*]}"
else
    fail "the native Wayland window never appeared: $(tail -n 3 "$work/native.log")"
fi

e2e_summary
