# Helpers for end-to-end checks under sway, headless; sourced after e2e.sh, e2e_setup_tmp and e2e_private_env. sway
# refuses root, so the session (sway, its bus, the programs) runs as nobody when the check runs as root.
# Set sway_display to the DISPLAY the session's programs get (empty: none) before starting them.

sway_display=

# sway_prepare: the session's user and the configuration of its bus, in the work folder.
sway_prepare() {
    e2e_bus_config "$XDG_RUNTIME_DIR/bus"
    as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        chown -R nobody "$work/home" "$XDG_RUNTIME_DIR" "$work/bin"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
    fi
}

# u COMMAND...: runs as the session's user, in the session's environment. Started in the background, it is the
# process itself whose pid $! gives (exec), so that the cleanup stops the right one.
u() { (exec_u "$@"); }
exec_u() {
    exec "${as_user[@]}" env -i HOME="$HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" PATH=/usr/bin:/bin LC_ALL=C.UTF-8 \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus" WAYLAND_DISPLAY=wayland-1 DISPLAY="$sway_display" \
        SWAYSOCK="$XDG_RUNTIME_DIR/sway.sock" "$@"
}

# sway_start NAME CONFIG: sway headless with that configuration, then the session bus; $sway is its pid. Ends the
# check NAME when either does not start.
sway_start() {
    exec_u WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$2" >"$work/sway.log" 2>&1 &
    sway=$!
    e2e_track $sway
    # sway listens on $SWAYSOCK.
    e2e_until 10 test -S "$XDG_RUNTIME_DIR/sway.sock" ||
        { echo "$1: sway did not start" >&2; tail "$work/sway.log" >&2; exit 1; }
    exec_u dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile &
    e2e_track $!
    e2e_until 10 test -S "$XDG_RUNTIME_DIR/bus" || { echo "$1: dbus-daemon did not start" >&2; exit 1; }
}

# sway_view_state FIELD VALUE: the focused and urgent marks of the first window whose app_id or name (title) is
# VALUE, as "focused=0 urgent=1"; nothing while there is no such window.
sway_view_state() {
    u swaymsg -r -t get_tree 2>/dev/null | /usr/bin/python3 -c '
import json, sys
def walk(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c)
try:
    views = [n for n in walk(json.load(sys.stdin)) if n.get(sys.argv[1]) == sys.argv[2]]
except ValueError:
    sys.exit(1)
if views:
    print("focused=%d urgent=%d" % (views[0].get("focused", False), views[0].get("urgent", False)))' "$1" "$2"
}
