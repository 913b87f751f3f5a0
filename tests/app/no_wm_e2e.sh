#!/usr/bin/env bash
# End to end: an X server with nobody to honour a minimise (no window manager here; sway's XWayland and some tiling
# window managers ignore it the same way) and no notification area. File > Tray icon must still take the window off
# the screen, and a second start must bring it back.
# Usage: no_wm_e2e.sh <tocsinet>   (KEEP_TMP=1 keeps the work folder)
set -u
exe=$(realpath "${1:?usage: no_wm_e2e.sh <tocsinet>}")
. "$(dirname "$0")/../support/e2e.sh"
e2e_require no_wm_e2e Xvfb xdotool xwininfo
e2e_setup_tmp no-wm-e2e

e2e_private_env
prog=$(e2e_copy_program "$exe" "$work")
e2e_start_xvfb || { echo "no_wm_e2e: Xvfb did not start" >&2; exit 1; }

"$prog" >"$work/tocsinet.log" 2>&1 &
app=$!
e2e_track $app
win=$(e2e_wait_window $app 15) || { fail "the main window never appeared"; e2e_summary; exit 1; }
sleep 0.5
e2e_file_menu "$win" 2 # Tray icon
if e2e_until 5 eval '[ "$(e2e_map_state "$win")" = IsUnMapped ]'; then
    pass "with a minimise that nobody honours, Tray icon still takes the window off the screen"
else
    fail "Tray icon left the window $(e2e_map_state "$win")"
fi
timeout 10 "$prog"
code=$?
[ $code -eq 0 ] || fail "the second start ended with $code"
e2e_until 5 eval '[ "$(e2e_map_state "$win")" = IsViewable ]' && pass "a second start shows it again" ||
    fail "after the second start the window is $(e2e_map_state "$win")"
e2e_alive $app || fail "the program ended"

e2e_summary
