#!/usr/bin/env bash
# End to end: the gallery's lookup page driven by real input under Xvfb and openbox. Tab from the control before the
# city into the city combo, type "forl" (completed to Forlì), move the pointer across the combo and off it, then Tab
# on: the typed city stays through the pointer's moves, the record holds Forlì and the focus is on the control after
# the combo (its filter chooser). Starts and stops everything it needs.
# Usage: lookup_e2e.sh <lookup_probe>   (KEEP_TMP=1 keeps the work folder)
set -u
probe=$(realpath "${1:?usage: lookup_e2e.sh <lookup_probe>}")

. "$(dirname "$0")/../support/e2e.sh"
e2e_require lookup_e2e Xvfb openbox xdotool xprop
e2e_setup_tmp lookup-e2e
e2e_private_env

e2e_start_xvfb || { echo "lookup_e2e: Xvfb did not start" >&2; exit 1; }
e2e_start_openbox || { echo "lookup_e2e: openbox did not start" >&2; exit 1; }

mkfifo "$work/in"
"$probe" <"$work/in" >"$work/out" 2>"$work/probe.log" &
e2e_track $!
exec 3>"$work/in"
touch "$work/out"

# state: asks the probe for its state line and prints it; nothing when no answer comes within 5 s.
lines() { wc -l <"$work/out"; }
more_than() { [ "$(lines)" -gt "$1" ]; }
state() {
    local before
    before=$(lines)
    echo state >&3
    e2e_until 5 more_than "$before" && tail -n1 "$work/out"
}
matches() { state | grep -qE -- "$1"; }
# expect SECONDS PATTERN: true once the state matches the extended regular expression.
expect() { e2e_until "$1" matches "$2"; }

expect 15 '^focus=Start ' || { echo "lookup_e2e: the window never took the focus" >&2; cat "$work/probe.log" >&2; exit 1; }

xdotool key Tab
if expect 5 '^focus=EditBox overlay='; then pass "Tab enters the city and its typing overlay"; else fail "Tab into the city: $(state)"; fi

xdotool type --delay 80 forl
if expect 5 ' overlay=Forlì '; then pass "typing forl shows Forlì"; else fail "typing: $(state)"; fi

read -r x y w h < <(state | sed -n 's/.* at=\([0-9-]*\),\([0-9-]*\),\([0-9]*\),\([0-9]*\)$/\1 \2 \3 \4/p')
if [ -n "${h:-}" ]; then
    for step in 0 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((x + 2 + (w - 4) * step / 8)) $((y + h / 2))
        sleep 0.05
    done
    xdotool mousemove $((x + w / 2)) $((y + h + 40))
    sleep 0.3
    if expect 2 '^focus=EditBox overlay=Forlì '; then pass "the pointer's moves leave the typed city"; else fail "after the pointer: $(state)"; fi
else
    fail "no place of the combo in: $(state)"
fi

xdotool key Tab
if expect 5 '^focus=CityIdFilter overlay=- city=Forlì '; then
    pass "Tab on writes Forlì and goes to the next control"
else
    fail "Tab on: $(state)"
fi

exec 3>&-
e2e_summary
