#!/usr/bin/env bash
# End to end: a grid over 200,000 records (more than its window of rows) under Xvfb and openbox, driven by real
# input. Drag the scroll bar's thumb to the middle and resize the window: the record at the top stays. Ctrl+Tab
# leaves the grid for the control after it, Ctrl+Shift+Tab for the control before it. Shift+F10 on the grid offers
# the export and Enter chooses it; with a spreadsheet program that starts and fails, and a LibreOffice that fails
# too, the export is opened by the desktop's handler (a stand-in that notes the file it was given). Starts and
# stops everything it needs.
# Usage: grid_e2e.sh <grid_probe>   (KEEP_TMP=1 keeps the work folder)
set -u
probe=$(realpath "${1:?usage: grid_e2e.sh <grid_probe>}")

. "$(dirname "$0")/../support/e2e.sh"
e2e_require grid_e2e Xvfb openbox xdotool xprop
e2e_setup_tmp grid-e2e
e2e_private_env

# The ways of opening an export: the user's command and LibreOffice fail as LibreOffice without its user interface
# does; the desktop's opener notes the file.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "Unspecified Application Error" >&2\nexit 1\n' >"$work/bin/libreoffice"
printf '#!/bin/sh\nexit 77\n' >"$work/bin/failing-sheet"
printf '#!/bin/sh\necho "$1" >>"%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" TOCSINET_SPREADSHEET=failing-sheet XDG_CACHE_HOME="$work/cache"

e2e_start_xvfb || { echo "grid_e2e: Xvfb did not start" >&2; exit 1; }
e2e_start_openbox || { echo "grid_e2e: openbox did not start" >&2; exit 1; }

mkfifo "$work/in"
"$probe" "$work" <"$work/in" >"$work/out" 2>"$work/probe.log" &
e2e_track $!
exec 3>"$work/in"
touch "$work/out"

lines() { wc -l <"$work/out"; }
more_than() { [ "$(lines)" -gt "$1" ]; }
# state: asks the probe for its state line and prints it; nothing when no answer comes within 5 s.
state() {
    local before
    before=$(lines)
    echo state >&3
    e2e_until 5 more_than "$before" && tail -n1 "$work/out"
}
matches() { state | grep -qE -- "$1"; }
# expect SECONDS PATTERN: true once the state matches the extended regular expression.
expect() { e2e_until "$1" matches "$2"; }
# field NAME: the value of NAME=... in a fresh state line.
field() { state | tr ' ' '\n' | sed -n "s/^$1=//p"; }

expect 60 '^focus=Grid ' || { echo "grid_e2e: the grid never took the focus" >&2; cat "$work/probe.log" >&2; exit 1; }
window=$(xdotool search --onlyvisible --name '^Grid$' | head -n1)

# The thumb starts at the top of the bar, below its arrow; dragged to the middle of the bar.
IFS=, read -r bx by bw bh < <(field bar)
xdotool mousemove $((bx + bw / 2)) $((by + bw + 4)) mousedown 1
for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((bx + bw / 2)) $((by + bw + 4 + (bh / 2 - bw) * step / 8))
    sleep 0.05
done
xdotool mouseup 1
sleep 0.3
top=$(field top)
if [ "${top:-0}" -gt 70000 ]; then pass "dragging the thumb goes far into the records ($top)"; else fail "the drag: $(state)"; fi
for size in "600 460" "660 460" "600 400"; do
    # shellcheck disable=SC2086
    xdotool windowsize "$window" $size
    sleep 0.5
    now=$(field top)
    if [ "$now" = "$top" ]; then pass "a resize to $size keeps record $top at the top"; else fail "resized to $size: top $now, not $top"; fi
done

xdotool key ctrl+Tab
if expect 5 '^focus=After '; then pass "Ctrl+Tab leaves the grid forwards"; else fail "Ctrl+Tab: $(state)"; fi
xdotool key shift+Tab
expect 5 '^focus=Grid ' || fail "Shift+Tab back into the grid: $(state)"
xdotool key ctrl+shift+Tab
if expect 5 '^focus=Before '; then pass "Ctrl+Shift+Tab leaves the grid backwards"; else fail "Ctrl+Shift+Tab: $(state)"; fi
xdotool key Tab
expect 5 '^focus=Grid ' || fail "Tab into the grid: $(state)"

# The export walks every record: the check waits as long as that takes.
xdotool key shift+F10
sleep 1
xdotool key Return
if e2e_until 150 test -s "$work/opened"; then
    file=$(head -n1 "$work/opened")
    case "$file" in
    "$work"/cache/tocsinet/exports/export-*.xlsx) pass "a failing program is followed by the desktop's handler" ;;
    *) fail "the desktop's handler was given $file" ;;
    esac
else
    fail "no export reached the desktop's handler: $(state)"
fi

exec 3>&-
e2e_summary
