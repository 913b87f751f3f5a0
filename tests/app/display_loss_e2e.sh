#!/usr/bin/env bash
# End to end: the display goes away under a running alarm clock (the X server killed, as when it crashes or a
# display manager closes it at log-out before any signal arrives). Qt ends the process with exit(); the settings
# changed through the window since the start are on disk all the same, every key of them, and nothing was written
# while the program ran.
# Usage: display_loss_e2e.sh <tocsinet>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: display_loss_e2e.sh <tocsinet>}")
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "display_loss_e2e: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tocsinet-display-e2e.XXXXXX)
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
    [ -n "${KEEP_TMP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

running() { local state; state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ -n "$state" ] && [ "$state" != Z ]; }
until_true() { # seconds command...
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export HOME=$work/home XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb LC_ALL=C
unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORMTHEME WAYLAND_DISPLAY SESSION_MANAGER
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/bin"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$exe" "$work/bin/tocsinet"
ini=$work/bin/tocsinet.ini

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
pids+=($xvfb)
until_true 10 test -s "$work/display" || { echo "display_loss_e2e: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

"$work/bin/tocsinet" >"$work/tocsinet.log" 2>&1 &
app=$!
pids+=($app)
until_true 15 eval 'win=$(xdotool search --all --pid $app --onlyvisible --name "^Tocsinet$" 2>/dev/null | head -n1); [ -n "$win" ]' ||
    { echo "display_loss_e2e: the main window never appeared" >&2; exit 1; }
sleep 0.5

# Through the window, as a user: tick row 2's box, and step row 1's picker an hour on (its hour field has the
# focus first). Where the controls sit: below the menu bar, at their places in the client area.
menu=$(($(xwininfo -id "$win" | sed -n 's/.*Height: *//p') - 180))
xdotool mousemove --window "$win" 160 $((menu + 86)) click 1
sleep 0.3
xdotool mousemove --window "$win" 84 $((menu + 60)) click 1
sleep 0.3
xdotool key Up
sleep 0.5
[ -e "$ini" ] && fail "the settings were written while the program ran"

{ kill -9 $xvfb && wait $xvfb; } 2>/dev/null
if until_true 15 eval '! running $app'; then
    wait $app
    code=$?
    echo "the program ended with exit code $code: $(tr '\n' ' ' <"$work/tocsinet.log")"
else
    fail "the program outlived its display"
fi

if [ -e "$ini" ]; then
    keys=$(sed -n 's/=.*//p' "$ini" | sort | tr '\n' ' ')
    want="AlarmSound Check1 Check2 Check3 HostTimeServer MainHeight MainLeft MainTop MainWidth PreAlarm PreAlarmSound PreAlarmTimeSec Time1 Time2 Time3 UserMode "
    [ "$keys" = "$want" ] || fail "keys written: $keys"
    grep -qx 'Check2=1' "$ini" || fail "row 2's tick was lost: $(tr '\n' ' ' <"$ini")"
    grep -qx 'Time1=01:00:01' "$ini" || fail "row 1's picker was lost: $(tr '\n' ' ' <"$ini")"
    grep -qx 'Check1=0' "$ini" && grep -qx 'Time2=00:00:01' "$ini" && grep -qx 'MainLeft=100' "$ini" ||
        fail "unchanged settings not as they were: $(tr '\n' ' ' <"$ini")"
else
    fail "no settings file after the display went away"
fi
[ $failures -eq 0 ] && echo "ok: the settings changed through the window survive the loss of the display"
[ $failures -eq 0 ]
