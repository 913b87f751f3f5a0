#!/usr/bin/env bash
# End-to-end checks of the real program under Xvfb: one running copy, the second start's wake-up, Exit's exit code,
# the settings written on SIGTERM and a failed save that keeps the program running.
# Usage: app_e2e.sh <path of the tocsinet executable>
set -u
exe=$(realpath "$1")
. "$(dirname "$0")/../support/e2e.sh"
e2e_setup_tmp e2e
e2e_kill_signal=KILL

new_runtime() {
    XDG_RUNTIME_DIR=$(mktemp -d "$work/run.XXXXXX")
    chmod 700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
}

main_window() { e2e_wait_window "$1" 15; }

e2e_start_xvfb || { echo "no X display could be started" >&2; exit 1; }
export QT_QPA_PLATFORM=xcb
# A notification area, so that the tray commands hide the window: without one they minimise it to the taskbar.
e2e_start_trayer
e2e_until 10 e2e_has e2e_panel

# One running copy: a second start wakes the hidden first copy and ends at once with 0.
new_runtime
prog=$(e2e_copy_program "$exe" "$work/single")
"$prog" & first=$!; e2e_track $first
if win=$(main_window $first); then
    # The icon docked: the program has seen the notification area.
    for _ in $(seq 100); do
        xwininfo -root -tree 2>/dev/null | grep -a -A3 '"panel": ("panel" "trayer")' | grep -q '"Tocsinet"' && break
        sleep 0.1
    done
    e2e_file_menu "$win" 2 # Tray icon
    # The flight comes first: slow on a loaded machine.
    e2e_until 10 eval '[ "$(e2e_map_state "$win")" = IsUnMapped ]' ||
        fail "Tray icon did not hide the window ($(e2e_map_state "$win"))"
    began=$(date +%s%N)
    timeout 10 "$prog"; code=$?
    took=$((($(date +%s%N) - began) / 1000000))
    [ $code -eq 0 ] || fail "second start exited with $code"
    [ $took -le 1000 ] || fail "second start took ${took} ms"
    end=$((SECONDS + 5))
    while [ "$(e2e_map_state "$win")" != IsViewable ] && [ $SECONDS -lt $end ]; do sleep 0.1; done
    [ "$(e2e_map_state "$win")" = IsViewable ] && pass "second start (${took} ms) woke the first copy" ||
        fail "first copy's window not shown after the wake-up"
    e2e_alive $first || fail "first copy ended"
    # Exit ends the program with 0 and writes the settings.
    e2e_file_menu "$win" 3
    if e2e_wait_exit $first 10; then
        wait $first; code=$?
        [ $code -eq 0 ] && pass "Exit ends with 0" || fail "Exit ended with $code"
        grep -q '^HostTimeServer=' "$work/single/bin/tocsinet.ini" && pass "Exit wrote the settings" ||
            fail "no settings after Exit"
    else
        fail "Exit did not end the program"
    fi
else
    fail "the main window never appeared"
fi

# SIGTERM runs the close sequence: the settings are on disk afterwards.
new_runtime
prog=$(e2e_copy_program "$exe" "$work/term")
printf '[Alarm]\nUserMode=1\nTime2=07:30:00\n' >"$work/term/bin/tocsinet.ini"
"$prog" & term=$!; e2e_track $term
if main_window $term >/dev/null; then
    kill -TERM $term
    if e2e_wait_exit $term 10; then
        wait $term; code=$?
        if [ $code -eq 0 ] && grep -q '^UserMode=1' "$work/term/bin/tocsinet.ini" &&
            grep -q '^Time2=07:30:00' "$work/term/bin/tocsinet.ini" &&
            grep -q '^PreAlarmTimeSec=10' "$work/term/bin/tocsinet.ini"; then
            pass "SIGTERM wrote every setting and ended with 0"
        else
            fail "SIGTERM: exit $code, settings: $(tr '\n' ' ' <"$work/term/bin/tocsinet.ini")"
        fi
    else
        fail "SIGTERM did not end the program"
    fi
else
    fail "the main window never appeared (SIGTERM)"
fi

# A save that cannot be written: the error box, the old file intact, the program still running. Root may write
# anywhere, so this copy runs as an ordinary user in a folder that user cannot write.
new_runtime
prog=$(e2e_copy_program "$exe" "$work/ro")
printf '; kept as it was\n[Alarm]\nUserMode=0\n' >"$work/ro/bin/tocsinet.ini"
before=$(sha256sum <"$work/ro/bin/tocsinet.ini")
chmod 755 "$work/ro" "$work/ro/bin"; chmod 644 "$work/ro/bin/tocsinet.ini"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$XDG_RUNTIME_DIR"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
    chmod 555 "$work/ro/bin"
fi
"${as_user[@]}" "$prog" & ro=$!; e2e_track $ro
if win=$(main_window $ro); then
    e2e_file_menu "$win" 3
    end=$((SECONDS + 10)); box=
    while [ -z "$box" ] && [ $SECONDS -lt $end ]; do
        box=$(xdotool search --all --pid $ro --onlyvisible --name . 2>/dev/null | grep -v "^$win$" | head -n1)
        sleep 0.2
    done
    sleep 0.5
    if [ -n "$box" ] && e2e_alive $ro && [ "$(sha256sum <"$work/ro/bin/tocsinet.ini")" = "$before" ]; then
        pass "failed save: error shown, old file intact, still running"
    else
        fail "failed save: box '$box', running $(e2e_alive $ro && echo yes || echo no)"
    fi
    ls "$work/ro/bin" | grep -v '^tocsinet' && fail "a temporary file was left behind"
else
    fail "the main window never appeared (read-only)"
fi

e2e_summary
