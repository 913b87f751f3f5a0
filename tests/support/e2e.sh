# Shared set-up for the end-to-end shell checks: a private work folder and session (X server, window manager,
# notification area, sound server, session bus), waiting helpers, and the tally of results. Sourced, not run:
#   . "$(dirname "$0")/../support/e2e.sh"
# Every process started here, and every one a script hands to e2e_track, is stopped when the script exits, latest
# first; the work folder goes with them unless KEEP_TMP=1 is set.
# Globals it sets: work (the work folder), failures and passed (the tally), e2e_pids (what cleanup stops),
# e2e_xvfb, e2e_trayer, e2e_pulse (the pids of those servers).

failures=0
passed=0
e2e_pids=()
# The signal cleanup stops processes with: a script whose processes must not get the chance to write anything
# more on the way out sets KILL.
e2e_kill_signal=TERM

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passed=$((passed + 1)); }
# The last line of a script: the tally, and its exit status.
e2e_summary() { echo "$passed passed, $failures failed"; [ $failures -eq 0 ]; }

# e2e_require NAME TOOL...: ends the script when a tool is not installed.
e2e_require() {
    local name=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$name: $tool is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
    done
}

# e2e_track PID...: stopped by the cleanup on exit.
e2e_track() { e2e_pids+=("$@"); }

e2e_cleanup() {
    local i
    for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
        # A stopped process would hold a catchable signal until it is continued, and keep the wait from returning.
        kill -CONT "${e2e_pids[i]}" 2>/dev/null
        kill -s "$e2e_kill_signal" "${e2e_pids[i]}" 2>/dev/null || continue
        # One that does not end within 5 s (stuck, or ignoring the signal) must not hold the check up for ever.
        e2e_wait_exit "${e2e_pids[i]}" 5 || kill -KILL "${e2e_pids[i]}" 2>/dev/null
        wait "${e2e_pids[i]}" 2>/dev/null
    done
    [ -n "${work:-}" ] || return 0
    chmod -R u+w "$work" 2>/dev/null # folders a check made read-only
    [ -n "${KEEP_TMP:-}" ] && echo "kept $work" || rm -rf "$work"
}

# e2e_setup_tmp NAME: the work folder /tmp/tocsinet-NAME.XXXXXX in $work, and the cleanup on exit. The folder is
# open to every user, so that a copy of the program run as an ordinary user can reach its files.
e2e_setup_tmp() {
    work=$(mktemp -d "/tmp/tocsinet-$1.XXXXXX") || exit 1
    chmod 755 "$work"
    trap e2e_cleanup EXIT
    trap 'exit 1' INT TERM
}

# e2e_private_env: a home and a runtime folder (the single-instance lock, the sound server's socket) of the work
# folder's own, and Qt on the X server with no desktop's theme. No session bus: a script that wants one starts it.
e2e_private_env() {
    export HOME=$work/home XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb
    unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORMTHEME WAYLAND_DISPLAY
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# e2e_copy_program EXE FOLDER: prints the path of a private copy of the program in FOLDER/bin, so that the settings
# file it keeps beside itself lands in the work folder.
e2e_copy_program() {
    mkdir -p "$2/bin"
    cp "$1" "$2/bin/tocsinet"
    echo "$2/bin/tocsinet"
}

# An exited process may linger as a zombie until it is reaped (late, on a loaded machine); it no longer runs, so
# kill -0 will not do.
e2e_alive() { local state; state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ -n "$state" ] && [ "$state" != Z ]; }

# e2e_until SECONDS COMMAND...: runs the command every 0.1 s until it succeeds; false when the time runs out.
# Mind that the arguments are expanded once: a test that must look afresh each time goes through a function or eval.
e2e_until() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

e2e_dead() { ! e2e_alive "$1"; }
# e2e_wait_exit PID SECONDS: true once the process has ended.
e2e_wait_exit() { e2e_until "$2" e2e_dead "$1"; }

# e2e_has COMMAND...: true when the command prints something.
e2e_has() { [ -n "$("$@")" ]; }

# e2e_start_xvfb: an X server on a display number it picks itself, in $DISPLAY; its pid in e2e_xvfb. False, with
# the server's log on stderr, when it does not come up within 10 s. Any local user may connect (-ac): some checks
# run the program as an ordinary user.
e2e_start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -ac -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    e2e_xvfb=$!
    e2e_track $e2e_xvfb
    e2e_until 10 test -s "$work/display" || { cat "$work/xvfb.log" >&2; return 1; }
    DISPLAY=:$(head -n1 "$work/display")
    export DISPLAY
}

# e2e_start_openbox: the window manager, false when it has not claimed the screen within 10 s.
e2e_start_openbox() {
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    e2e_track $!
    e2e_until 10 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"'
}

# e2e_start_trayer: a notification area at the bottom right of the screen, its pid in e2e_trayer. It does not wait:
# some checks start the program before the area is up, on purpose.
e2e_start_trayer() {
    trayer --edge bottom --align right --widthtype request --height 24 >>"$work/trayer.log" 2>&1 &
    e2e_trayer=$!
    e2e_track $e2e_trayer
}

# e2e_panel: prints the id of the notification area's window, nothing while there is none.
e2e_panel() { xwininfo -root -tree 2>/dev/null | grep -a '"panel": ("panel" "trayer")' | awk '{ print $1; exit }'; }

# e2e_start_pulse SINK RATE: a sound server of our own on a socket in $XDG_RUNTIME_DIR, with a mono null sink SINK
# as the default, in $PULSE_SERVER; its pid in e2e_pulse. The sink is kept playing silence, so that a recording of
# its monitor starts from the first sample of what the program plays. False when it is not up within 10 s.
e2e_start_pulse() {
    local sink=$1 rate=$2 socket=$XDG_RUNTIME_DIR/pulse/native
    mkdir -p "$XDG_RUNTIME_DIR/pulse"
    export PULSE_SERVER=unix:$socket
    cat >"$work/server.pa" <<PA
load-module module-null-sink sink_name=$sink rate=$rate channels=1
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
set-default-sink $sink
PA
    pulseaudio --system=no -n -F "$work/server.pa" --daemonize=no --exit-idle-time=-1 --log-target=stderr \
        2>"$work/pulse.log" &
    e2e_pulse=$!
    e2e_track $e2e_pulse
    e2e_until 10 eval 'pactl info >/dev/null 2>&1' || return 1
    pacat --playback --raw --format=s16le --rate="$rate" --channels=1 --latency-msec=20 </dev/zero &
    e2e_track $!
}

# e2e_bus_config SOCKET: $work/bus.conf, the configuration of a session bus listening on SOCKET, with no services to
# start on demand and eavesdropping allowed.
e2e_bus_config() {
    cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
}

# e2e_start_session_bus: a session bus of our own in $DBUS_SESSION_BUS_ADDRESS, with no services to start on demand
# and eavesdropping allowed; false when it is not up within 10 s.
e2e_start_session_bus() {
    e2e_bus_config "$work/bus"
    dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address=1 >"$work/bus.address" &
    e2e_track $!
    e2e_until 10 test -s "$work/bus.address" || return 1
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
}

# e2e_window PID: prints the id of the process's visible main window (titled Tocsinet), nothing while there is none.
e2e_window() { xdotool search --all --pid "$1" --onlyvisible --name '^Tocsinet$' 2>/dev/null | head -n1; }

# e2e_wait_window PID SECONDS: prints the id of the process's main window once it is mapped; false if it is not
# within SECONDS.
e2e_wait_window() {
    local end=$((SECONDS + $2)) id
    while :; do
        id=$(e2e_window "$1")
        [ -n "$id" ] && { echo "$id"; return 0; }
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# e2e_windows XWININFO-ARGS...: the program's windows that xwininfo lists, one per line: id, width, height,
# absolute x, absolute y. "-root -tree" finds them all, "-tree -id PANEL" the icon docked in a notification area.
e2e_windows() {
    timeout 5 xwininfo "$@" 2>/dev/null | grep -a '"Tocsinet": ("tocsinet"' |
        sed -E 's/^ *(0x[0-9a-f]+) .* ([0-9]+)x([0-9]+)[+-][0-9-]+[+-][0-9-]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4 \5/'
}

# e2e_map_state WINDOW: IsViewable, IsUnMapped or IsUnviewable; nothing once the window is gone.
e2e_map_state() { timeout 5 xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: //p'; }

# e2e_frame_origin WINDOW: the outer top-left corner, "x,y": the client's place on the screen less the frame's left
# and top extents; nothing while the window manager has not said what its frame is.
e2e_frame_origin() {
    local x y l t
    read -r l _ t _ <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ',')"
    [ -n "$t" ] || return 0
    x=$(xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Absolute upper-left X: *//p')
    y=$(xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Absolute upper-left Y: *//p')
    echo "$((x - l)),$((y - t))"
}

# e2e_frame_at WINDOW PLACE: true once the window's frame has been at PLACE for half a second (a window manager can
# move it more than once after a show); what it last saw in $seen.
e2e_frame_at() {
    seen=$(e2e_frame_origin "$1")
    [ "$seen" = "$2" ] || return 1
    sleep 0.5
    seen=$(e2e_frame_origin "$1")
    [ "$seen" = "$2" ]
}

# e2e_file_menu WINDOW ITEM: opens the window's File menu with a click and picks its ITEMth entry with the keyboard.
e2e_file_menu() {
    xdotool mousemove --window "$1" 12 8 click 1
    sleep 0.5
    for _ in $(seq "$2"); do xdotool key Down; sleep 0.1; done
    xdotool key Return
}
