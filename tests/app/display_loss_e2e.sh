#!/usr/bin/env bash
# End to end: the display goes away under a running alarm clock (the X server killed, as when it crashes or a
# display manager closes it at log-out before any signal arrives). Qt ends the process with exit(); the settings
# changed through the window since the start are on disk all the same, every key of them, and nothing was written
# while the program ran.
# Usage: display_loss_e2e.sh <tocsinet>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: display_loss_e2e.sh <tocsinet>}")
. "$(dirname "$0")/../support/e2e.sh"
e2e_require display_loss_e2e Xvfb xdotool
e2e_setup_tmp display-e2e
e2e_kill_signal=KILL

e2e_private_env
export LC_ALL=C
unset SESSION_MANAGER
prog=$(e2e_copy_program "$exe" "$work")
ini=$work/bin/tocsinet.ini

e2e_start_xvfb || { echo "display_loss_e2e: Xvfb did not start" >&2; exit 1; }
xvfb=$e2e_xvfb

"$prog" >"$work/tocsinet.log" 2>&1 &
app=$!
e2e_track $app
win=$(e2e_wait_window $app 15) ||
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
if e2e_wait_exit $app 15; then
    wait $app
    code=$?
    echo "the program ended with exit code $code: $(tr '\n' ' ' <"$work/tocsinet.log")"
else
    fail "the program outlived its display"
fi

if [ -e "$ini" ]; then
    keys=$(sed -n 's/=.*//p' "$ini" | sort | tr '\n' ' ')
    want="AlarmSound Check1 Check2 Check3 HostTimeServer MainHeight MainLeft MainTop MainWidth PreAlarm PreAlarmSound PreAlarmTimeSec StartAtLogin Time1 Time2 Time3 UserMode Wake1 Wake2 Wake3 WakeLeadSec "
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
