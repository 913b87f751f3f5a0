#!/usr/bin/env bash
# End to end under Xfce's window manager and panel (xfwm4 and xfce4-panel with its notification area, its settings
# from a configuration of our own), under Xvfb with a session bus of our own. The panel's notification area takes
# StatusNotifierItems and XEmbed icons alike. Panel first: the icon is registered as a StatusNotifierItem, the close
# button hides the window and the item's Activate restores it, its frame at the stored place after each of five
# rounds. Panel after the program: the close button minimises while there is no tray, the icon comes once the panel
# does, and a close and a click on it (an XEmbed icon) or its Activate (a StatusNotifierItem) bring the window back.
# Without the session bus the icon docks as an XEmbed icon, and a click on it restores the window.
# Usage: xfce_e2e.sh <tocsinet> <wm_probe>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: xfce_e2e.sh <tocsinet> <wm_probe>}")
probe=$(realpath "${2:?usage: xfce_e2e.sh <tocsinet> <wm_probe>}")

. "$(dirname "$0")/../support/e2e.sh"
xfconfd=/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd
[ -x "$xfconfd" ] || xfconfd=$(command -v xfconfd || echo xfconfd)
e2e_require xfce_e2e Xvfb xfwm4 xfce4-panel "$xfconfd" xdotool xwininfo xprop dbus-daemon dbus-send
e2e_setup_tmp xfce-e2e

e2e_private_env
export LC_ALL=C XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
unset SESSION_MANAGER DESKTOP_STARTUP_ID XDG_ACTIVATION_TOKEN
prog=$(e2e_copy_program "$exe" "$work")
ini=$work/bin/tocsinet.ini
# One panel along the top with the notification area alone.
mkdir -p "$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
cat >"$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML

e2e_start_xvfb || { echo "xfce_e2e: Xvfb did not start" >&2; exit 1; }
e2e_start_session_bus || { echo "xfce_e2e: no session bus" >&2; exit 1; }
# The settings service the window manager and the panel read; our bus starts nothing on demand.
"$xfconfd" >"$work/xfconfd.log" 2>&1 &
e2e_track $!
bus_has() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
        string:"$1" 2>/dev/null | grep -q 'boolean true'
}
e2e_until 10 bus_has org.xfce.Xfconf || { echo "xfce_e2e: xfconfd did not start" >&2; exit 1; }
xfwm4 --compositor=off --sm-client-disable >"$work/xfwm4.log" 2>&1 &
e2e_track $!
e2e_until 10 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    { echo "xfce_e2e: xfwm4 did not start: $(tail -n 3 "$work/xfwm4.log")" >&2; exit 1; }

start_panel() {
    xfce4-panel --disable-wm-check --sm-client-disable >>"$work/panel.log" 2>&1 &
    panel=$!
    e2e_track $panel
}
stop_panel() {
    xfce4-panel --quit >/dev/null 2>&1
    e2e_wait_exit $panel 10 || kill $panel
}
# The notification area is up: it owns the X selection and the StatusNotifierWatcher name.
tray_up() { bus_has org.kde.StatusNotifierWatcher; }
items() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
        string:RegisteredStatusNotifierItems 2>/dev/null | sed -n 's/^ *string "\(.*\)"/\1/p'
}
# The program's small windows: the XEmbed icon docked in the panel. Columns: id, width, height, x, y.
xembed_icon() { e2e_windows -root -tree | awk '$2 <= 64 && $3 <= 64 { print; exit }'; }
activate() {
    local item=$1
    dbus-send --session --print-reply --dest="${item%%/*}" "/${item#*/}" org.kde.StatusNotifierItem.Activate \
        int32:0 int32:0 >/dev/null
}
# at PLACE: true once the window's frame has been at PLACE for half a second; what it last saw in $seen.
at() { e2e_frame_at "$win" "$1"; }
viewable() { [ "$(e2e_map_state "$win")" = IsViewable ]; }
unmapped() { [ "$(e2e_map_state "$win")" = IsUnMapped ]; }
wm_state() { xprop -id "$win" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
iconic() { [ "$(wm_state)" = Iconic ]; }
hidden() { unmapped && ! iconic; }
# close_until TEST: the close button (through the window manager) until TEST holds. A close request made soon after
# the window was shown is now and then not passed on to the program: asked again every 2 s, for 20 s at most.
close_until() {
    for _ in $(seq 10); do
        "$probe" close "$win"
        e2e_until 2 "$1" && return 0
    done
    return 1
}
start() {
    "$prog" >>"$work/tocsinet.log" 2>&1 &
    app=$!
    e2e_track $app
    win=$(e2e_wait_window $app 15)
}
finish() { e2e_file_menu "$win" 3 && e2e_wait_exit $app 10; }

# The panel first.
start_panel
e2e_until 15 tray_up || { fail "the panel's notification area did not come up: $(tail -n 3 "$work/panel.log")"; e2e_summary; exit 1; }
printf '[Alarm]\nMainTop=200\nMainLeft=150\n' >"$ini"
start || { fail "the main window never appeared: $(tail -n 3 "$work/tocsinet.log")"; e2e_summary; exit 1; }
e2e_until 5 at 150,200 && pass "the window opens with its frame at the stored 150,200" ||
    fail "the window opened with its frame at $seen, not at the stored 150,200"
if e2e_until 10 e2e_has items; then
    pass "with the panel running first the icon is a StatusNotifierItem: $(items)"
    item=$(items | head -n1)
    [ -z "$(xembed_icon)" ] || fail "an XEmbed icon as well: $(xembed_icon)"
    places=()
    for round in 1 2 3 4 5; do
        close_until hidden || { fail "round $round: the close button left the window $(e2e_map_state "$win") $(wm_state)"; break; }
        sleep 0.5 # the flight to the tray
        activate "$item"
        e2e_until 10 viewable || { fail "round $round: Activate did not restore the window"; break; }
        e2e_until 3 at 150,200
        places+=("$seen")
    done
    [ "${places[*]}" = "150,200 150,200 150,200 150,200 150,200" ] &&
        pass "five closes to the tray and restores by Activate keep the frame at 150,200" ||
        fail "the frame's places after each restore: ${places[*]}"
else
    fail "no StatusNotifierItem with the panel running first (XEmbed icon: $(xembed_icon))"
fi
finish || fail "Exit did not end the program"
e2e_until 5 eval '[ -z "$(items)" ]' || fail "the item outlived the program: $(items)"

# The panel after the program.
stop_panel
e2e_until 5 eval '! bus_has org.kde.StatusNotifierWatcher' || fail "the panel did not quit"
start || { fail "the main window never appeared (late panel)"; e2e_summary; exit 1; }
sleep 1
close_until iconic && pass "with no tray the close button minimises" || fail "with no tray the close button gave $(e2e_map_state "$win") $(wm_state)"
xdotool windowactivate "$win" >/dev/null 2>&1
e2e_until 5 viewable || fail "the minimised window did not come back"
start_panel
sni='' xembed=''
e2e_until 15 eval 'sni=$(items | head -n1); xembed=$(xembed_icon); [ -n "$sni$xembed" ]'
sleep 1 # both kinds could be on their way
sni=$(items | head -n1) xembed=$(xembed_icon)
if [ -n "$sni" ] && [ -z "$xembed" ]; then
    pass "the panel started later gets the icon as a StatusNotifierItem: $sni"
elif [ -n "$xembed" ] && [ -z "$sni" ]; then
    pass "the panel started later gets the icon as an XEmbed icon: $xembed"
else
    fail "the panel started later: item '$sni', XEmbed icon '$xembed'"
fi
if close_until hidden; then
    sleep 0.6 # the flight to the tray
    if [ -n "$xembed" ]; then
        read -r _ w h x y <<<"$(xembed_icon)"
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    else
        activate "$sni"
    fi
    e2e_until 10 viewable && e2e_until 3 at 150,200 && pass "the icon in the late panel restores the window in its place" ||
        fail "the icon in the late panel left the window $(e2e_map_state "$win")"
else
    fail "with the late panel the close button gave $(e2e_map_state "$win") $(wm_state)"
fi
finish || fail "Exit did not end the program (late panel)"

# A program that cannot reach the session bus docks an XEmbed icon in the same notification area; a click on it
# brings the hidden window back.
(unset DBUS_SESSION_BUS_ADDRESS; exec "$prog" >>"$work/tocsinet.log" 2>&1) &
app=$!
e2e_track $app
win=$(e2e_wait_window $app 15) || { fail "the main window never appeared (no bus)"; e2e_summary; exit 1; }
if e2e_until 10 e2e_has xembed_icon; then
    pass "without the session bus the icon docks in the panel as an XEmbed icon"
    if close_until hidden; then
        sleep 0.6 # the flight to the tray
        read -r _ w h x y <<<"$(xembed_icon)"
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
        e2e_until 10 viewable && e2e_until 3 at 150,200 && pass "a click on the XEmbed icon restores the window in its place" ||
            fail "the click on the XEmbed icon left the window $(e2e_map_state "$win") at $seen"
    else
        fail "with the XEmbed icon the close button gave $(e2e_map_state "$win") $(wm_state)"
    fi
else
    fail "no XEmbed icon in the panel: $(e2e_windows -root -tree | tr '\n' ' ')"
fi
finish || fail "Exit did not end the program (no bus)"

e2e_summary
